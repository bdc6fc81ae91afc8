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

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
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

# What the Windows side says about itself, independently of tarvane.
windows_env() { wine cmd /c "echo %$1%" | tr -d '\r\n'; }
account="$(windows_env USERDOMAIN)-$(windows_env USERNAME)"
temp=$(winepath -u "$(windows_env TEMP)")
host=$(sed -n 's/^TARVANE_MODULE_HOST:STRING=//p' "$build/CMakeCache.txt")

# One generation run in C:\work with make reached through "cmd /c make":
# make's status, the name, then any further options.
generate() {
  (cd "$drive/work" && env OS=Windows_NT WINEPATH='C:\standin' MAKE_STANDIN_CAPTURE='C:\capture' \
    MAKE_STANDIN_STATUS="$1" wine 'C:\tools\tarvane.exe' --name "$2" --image alpine:3 "${@:3}")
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

# Words outside the ANSI code page reach the rendered files as UTF-8. (Go
# takes no such module path, so the default one is refused: one is given.)
rm -f "$drive/capture/"*
status=0
generate 0 'grüße-日本' --module example.com/greetings >"$out/run" 2>"$out/run.err" || status=$?
[ "$status" -eq 0 ] || fail "non-ASCII name: exit status $status: $(cat "$out/run.err")"
name=$(lines "$drive/capture/Makefile" | sed -n 's/^NAME = //p')
[ "$name" = 'grüße-日本' ] || fail "non-ASCII name: NAME = $name"

echo "windows stage under Wine: $(($(date +%s) - started)) s"
if [ "$failures" -ne 0 ]; then
  echo "$failures Windows check(s) failed" >&2
  exit 1
fi
echo "Windows end-to-end checks passed"
