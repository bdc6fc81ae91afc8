#!/usr/bin/env bash
# The CTest suite, unit and end-to-end, once more on a Debug build with
# AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer, in
# build-asan; all but the tests on Debian 13's engines. Any report ends the test program that made it with a failure.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$root/build-asan
started=$(date +%s)
cmake -S . -B "$build" -G Ninja -DTARVANE_WERROR=ON -DTARVANE_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug -DTARVANE_UNITY_BUILD=OFF
cmake --build "$build"
built=$(date +%s)

# The end-to-end tests build launchers with the Go toolchain: share the warm
# module and build caches of the main build rather than fill cold ones.
if [ -z "${TARVANE_GO_OFFLINE:-}" ] && [ -d "$root/build/go-offline" ]; then
  export TARVANE_GO_OFFLINE=$root/build/go-offline
fi
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Not the tests on Debian 13's engines and the newest Go (label debian13):
# they run launchers, Go programs, on the engines, and nothing of tarvane's
# memory that the main run has not seen; they would fetch and start those
# engines and fetch that Go again (-FS: the tests of the machine's Go in the
# same programs require the newest Go's fixture too).
ctest --test-dir "$build" --output-on-failure -j2 -LE debian13 -FS '^newest_go$'
echo "sanitizer stage: build $((built - started)) s, tests $(($(date +%s) - built)) s"
