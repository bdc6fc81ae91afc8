#!/usr/bin/env bash
# The Windows program: cross-builds build-windows with mingw-w64, runs its
# unit tests under Wine, then checks tarvane.exe end to end under Wine with a
# stand-in make reached through "cmd /c make".
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$root/build-windows
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTARVANE_WERROR=ON
cmake --build "$build"

started=$(date +%s)
export WINEDEBUG=-all
export WINEPREFIX=$build/wineprefix
rm -rf "$WINEPREFIX"
wineboot --init >/dev/null 2>&1

ctest --test-dir "$build" --output-on-failure

# Console control events need a console: under a pseudo-terminal Wine gives
# the program one, and Ctrl-C sent to it must be recorded, not end it.
interrupt_log=$(mktemp)
script -qec "wine '$build/platform/process/process_win32_test.exe' --gtest_filter='InterruptScope.*'" /dev/null </dev/null \
  >"$interrupt_log" 2>&1 || true
# Wine draws the console with cursor movements: look for words, not lines.
interrupt_text=$(tr -d '\r' <"$interrupt_log" | sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g')
if ! grep -q 'PASSED' <<<"$interrupt_text" || grep -q -E 'SKIPPED|FAILED' <<<"$interrupt_text"; then
  cat "$interrupt_log" >&2
  echo "FAIL: console Ctrl-C under a pseudo-terminal" >&2
  rm -f "$interrupt_log"
  exit 1
fi
rm -f "$interrupt_log"

source tests/checks.sh
# The Windows program's lines end in CR LF; the checks compare lines.
lines() { if [ -f "$1" ]; then tr -d '\r' <"$1"; fi; }

drive=$WINEPREFIX/drive_c
mkdir -p "$drive/tools" "$drive/standin" "$drive/capture" "$drive/work"
cp "$build/tarvane.exe" "$drive/tools/"
cp "$build/tests/windows/standin/make.exe" "$drive/standin/"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Started by a full Windows path, the help screen names the file only.
status=0
wine 'C:\tools\tarvane.exe' --help >"$out/help" 2>"$out/help.err" || status=$?
# The stored screen names "tarvane"; started this way it names "tarvane.exe".
sed 's/^   tarvane \[global/   tarvane.exe [global/' tests/testdata/help-screen.txt >"$out/help.want"
[ "$status" -eq 0 ] || fail "help: exit status $status"
lines "$out/help" | diff -u "$out/help.want" - || fail "help screen started as C:\\tools\\tarvane.exe"

# The ZIP a Windows user downloads: the program, its manual page and the
# licence under one top directory, nothing else, and the program in it shows
# the help screen.
if cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$out/zip" >"$out/cpack.log" 2>&1; then
  archives=("$out"/zip/*.zip)
  archive=${archives[0]}
  echo "zip: $(basename "$archive"), $(stat -c %s "$archive") bytes"
  mkdir "$out/unzipped"
  (cd "$out/unzipped" && cmake -E tar xf "$archive")
  top=$(basename "$archive" .zip)
  (cd "$out/unzipped" && find . -type f | sort) >"$out/zip.files"
  printf '%s\n' "./$top/LICENSE" "./$top/bin/tarvane.exe" "./$top/share/man/man1/tarvane.1" >"$out/zip.want"
  diff -u --label want --label zip "$out/zip.want" "$out/zip.files" >&2 || fail "the ZIP's files"
  cmp -s "$out/unzipped/$top/LICENSE" LICENSE || fail "the ZIP's LICENSE differs from LICENSE"
  cmp -s "$out/unzipped/$top/share/man/man1/tarvane.1" doc/tarvane.1 || fail "the ZIP's manual page differs from doc/tarvane.1"
  status=0
  wine "$out/unzipped/$top/bin/tarvane.exe" --help >"$out/zip-help" 2>"$out/zip-help.err" || status=$?
  [ "$status" -eq 0 ] || fail "tarvane.exe --help from the ZIP: exit status $status"
  lines "$out/zip-help" | diff -u "$out/help.want" - || fail "help screen of tarvane.exe from the ZIP"
else
  cat "$out/cpack.log" >&2
  fail "cpack -G ZIP"
fi

# What the Windows side says about itself, independently of tarvane.
windows_env() { wine cmd /c "echo %$1%" | tr -d '\r\n'; }
account="$(windows_env USERDOMAIN)-$(windows_env USERNAME)"
temp=$(winepath -u "$(windows_env TEMP)")
host=$(sed -n 's/^TARVANE_MODULE_HOST:STRING=//p' "$build/CMakeCache.txt")

# One generation run in C:\work with make reached through "cmd /c make".
generate() {
  (cd "$drive/work" && env OS=Windows_NT WINEPATH='C:\standin' MAKE_STANDIN_CAPTURE='C:\capture' \
    MAKE_STANDIN_STATUS="$1" wine 'C:\tools\tarvane.exe' --name "$2" --image alpine:3)
}

ls -A "$temp" >"$out/temp.before"
rm -f "$drive/capture/"*
status=0
generate 0 hello >"$out/run" 2>"$out/run.err" || status=$?
[ "$status" -eq 0 ] || fail "run: exit status $status: $(cat "$out/run.err")"
grep -q 'make stand-in ran' "$out/run" || fail "run: make did not run"
[ "$(lines "$drive/capture/argv")" = make ] || fail "run: make's words: $(cat "$drive/capture/argv")"
cwd=$(lines "$drive/capture/cwd")
[[ $cwd =~ ^C:\\users\\.*\\Temp\\hello[0-9]+$ ]] || fail "run: make ran in $cwd"
output=$(lines "$drive/capture/Makefile" | sed -n 's/^OUTPUT = //p')
[ "$output" = C:/work/dist ] || fail "run: default Output $output"
module=$(lines "$drive/capture/Makefile" | sed -n 's/^MODULE = //p')
[ "$module" = "$host/$account/hello" ] || fail "run: default Module $module, want $host/$account/hello"
[ -s "$drive/capture/main.go" ] || fail "run: main.go was not rendered"
[ -d "$drive/work/dist" ] || fail "run: C:\\work\\dist was not created"
ls -A "$temp" >"$out/temp.after"
diff -u "$out/temp.before" "$out/temp.after" || fail "run: the scratch directory was left behind"

# A failing make: its status comes through, the scratch directory goes.
rm -f "$drive/capture/"*
status=0
generate 3 hello >"$out/run" 2>"$out/run.err" || status=$?
[ "$status" -eq 3 ] || fail "failing make: exit status $status"
[ "$(lines "$out/run.err" | tail -n 1)" = "exit status 3" ] || fail "failing make: $(cat "$out/run.err")"
ls -A "$temp" >"$out/temp.after"
diff -u "$out/temp.before" "$out/temp.after" || fail "failing make: the scratch directory was left behind"

# Words outside the ANSI code page reach the rendered files as UTF-8.
rm -f "$drive/capture/"*
status=0
generate 0 'grüße-日本' >"$out/run" 2>"$out/run.err" || status=$?
[ "$status" -eq 0 ] || fail "non-ASCII name: exit status $status: $(cat "$out/run.err")"
name=$(lines "$drive/capture/Makefile" | sed -n 's/^NAME = //p')
[ "$name" = 'grüße-日本' ] || fail "non-ASCII name: NAME = $name"

echo "windows stage under Wine: $(($(date +%s) - started)) s"
finish Windows
echo "Windows end-to-end checks passed"
