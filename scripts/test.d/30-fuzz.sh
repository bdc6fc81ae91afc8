#!/usr/bin/env bash
# Fuzzing: builds the libFuzzer targets with clang in build-fuzz and runs each
# for a bounded time from its seed corpus in fuzz/corpus (the template
# engine's also from cmd/templates). The corpus is copied first, so what a
# run finds stays out of the repository. Any crash, leak,
# sanitizer report or hang fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$root/build-fuzz
seconds=${TARVANE_FUZZ_SECONDS:-20}
started=$(date +%s)
CXX=clang++ cmake -S . -B "$build" -G Ninja -DTARVANE_FUZZ=ON -DTARVANE_TESTS=OFF -DTARVANE_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target command_line_fuzzer template_fuzzer quote_fuzzer image_archive_fuzzer
built=$(date +%s)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in command_line_fuzzer template_fuzzer quote_fuzzer image_archive_fuzzer; do
  binary=$(find "$build" -type f -name "$target" -perm -u+x | head -n 1)
  mkdir -p "$work/$target/corpus" "$work/$target/findings"
  cp "fuzz/corpus/$target/"* "$work/$target/corpus/"
  # The program's own templates seed the engine's fuzzer from their one copy.
  if [ "$target" = template_fuzzer ]; then cp cmd/templates/* "$work/$target/corpus/"; fi
  status=0
  (cd "$work/$target/findings" &&
    "$binary" -max_total_time="$seconds" -timeout=10 -max_len=4096 -print_final_stats=1 \
      "$work/$target/corpus" >"$work/$target/log" 2>&1) || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target/log")
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$work/$target/log" >&2
    echo "FAIL: $target exited with status $status" >&2
    exit 1
  fi
  echo "$target: ${runs:-?} inputs in ${seconds} s, no crash"
done
echo "fuzz stage: build $((built - started)) s, total $(($(date +%s) - started)) s"
