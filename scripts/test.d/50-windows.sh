#!/usr/bin/env bash
# The Windows program: cross-builds build-windows with mingw-w64, makes a
# fresh Wine prefix for it, then runs every CTest test of that build under
# Wine: the unit tests, and the end-to-end checks of tarvane.exe with a
# stand-in make reached through "cmd /c make", of the ZIP and of Ctrl-C on a
# console (tests/windows/end_to_end_test.sh, the tests named windows_*), and
# of tarvane.exe with the real make.exe, go.exe and gzip.exe
# (tests/windows/toolchain_test.sh, the tests named windows_toolchain_*).
# Afterwards `ctest --test-dir build-windows -R NAME` runs any one of them.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$PWD/build-windows
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTARVANE_WERROR=ON
cmake --build "$build"
# The real make.exe, go.exe and gzip.exe for the checks with the real
# toolchain, built from Debian's sources once per clone and kept in
# build-windows/toolchain.
bash scripts/windows-toolchain.sh "$build/toolchain"

started=$(date +%s)
export WINEDEBUG=-all
export WINEPREFIX=$build/wineprefix
rm -rf "$WINEPREFIX"
wineboot --init >/dev/null 2>&1
# One Wine server for the whole stage. By default it exits a moment after
# its last program, and a program started in that moment loses its
# connection ("wine client error: recvmsg: Connection reset by peer"). Wine's
# own background processes start here too, away from the tests' output,
# which they would otherwise hold open for as long as the server lives.
wineserver -w
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot >/dev/null 2>&1 </dev/null

ctest --test-dir "$build" --output-on-failure
echo "windows stage under Wine: $(($(date +%s) - started)) s"
