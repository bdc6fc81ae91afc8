#!/usr/bin/env bash
# The Windows program: cross-builds build-windows with mingw-w64, makes a
# fresh Wine prefix for it, then runs every CTest test of that build under
# Wine: the unit tests, and the end-to-end checks of tarvane.exe with a
# stand-in make reached through "cmd /c make", of the ZIP and of Ctrl-C on a
# console (tests/windows/end_to_end_test.sh, the tests named windows_*).
# Afterwards `ctest --test-dir build-windows -R NAME` runs any one of them.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$PWD/build-windows
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTARVANE_WERROR=ON
cmake --build "$build"

started=$(date +%s)
export WINEDEBUG=-all
export WINEPREFIX=$build/wineprefix
rm -rf "$WINEPREFIX"
wineboot --init >/dev/null 2>&1

ctest --test-dir "$build" --output-on-failure
echo "windows stage under Wine: $(($(date +%s) - started)) s"
