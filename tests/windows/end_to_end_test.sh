#!/usr/bin/env bash
# The Windows program end to end under Wine, one check a run; each is a CTest
# test of the Windows build (tests/windows/CMakeLists.txt).
# Usage: end_to_end_test.sh CHECK BUILD_DIR SOURCE_DIR
#
# tarvane.exe is started as C:\tools\tarvane.exe in C:\work, with a stand-in
# make (make_standin.cpp) in C:\standin reached through "cmd /c make"; the
# stand-in writes what it saw into C:\capture. The Wine prefix is WINEPREFIX,
# by default the build's own, which scripts/test.d/50-windows.sh makes
# afresh. A check looks at the prefix's whole temporary directory and process
# list: CTest runs none of them beside another test.
# shellcheck source=SCRIPTDIR/wine_checks.sh
source "$(dirname "$0")/wine_checks.sh"

need wine

# The drive's directories, the program and the stand-in in place, nothing
# captured yet, and the temporary directory as it is before the check. Asking
# Wine for TEMP first makes the prefix if it is missing.
drive=$WINEPREFIX/drive_c
prepare_drive() {
  need winepath
  temp=$(winepath -u "$(windows_env TEMP)")
  mkdir -p "$drive/tools" "$drive/standin" "$drive/capture" "$drive/work"
  cp "$build/tarvane.exe" "$drive/tools/"
  cp "$build/tests/windows/standin/make.exe" "$drive/standin/"
  rm -f "$drive/capture/"*
  ls -A "$temp" >"$out/temp.before"
}
# scratch_gone WHAT: the temporary directory is as it was before the check.
scratch_gone() {
  ls -A "$temp" >"$out/temp.after"
  diff -u "$out/temp.before" "$out/temp.after" >&2 || fail "$1: the scratch directory was left behind"
}

# The stored screen names "tarvane"; started by a full Windows path the help
# screen names the file only, "tarvane.exe".
help_want() {
  sed 's/^   tarvane \[global/   tarvane.exe [global/' "$sources/tests/testdata/help-screen.txt" >"$out/help.want"
}

# One generation run in C:\work with make reached through "cmd /c make":
# make's status, the name, then any further options.
generate() {
  (cd "$drive/work" && env OS=Windows_NT WINEPATH='C:\standin' MAKE_STANDIN_CAPTURE='C:\capture' \
    MAKE_STANDIN_STATUS="$1" wine 'C:\tools\tarvane.exe' --name "$2" --image alpine:3 "${@:3}")
}

# Refusals come before anything is created: no output directory, no scratch
# directory, no make. Each names its option.
refused() { # OPTION WORDS...: tarvane given WORDS must refuse them naming OPTION
  local option=$1
  shift
  refused_by "$option" wine 'C:\tools\tarvane.exe' "$@"
}
refused_by() { # OPTION COMMAND...: COMMAND, which starts tarvane, must end in its refusal naming OPTION
  local option=$1 status=0 message
  shift
  rm -rf "$drive/work/fresh"
  rm -f "$drive/capture/"*
  (cd "$drive/work" && env OS=Windows_NT WINEPATH='C:\standin' MAKE_STANDIN_CAPTURE='C:\capture' \
    "$@" >"$out/run" 2>"$out/run.err") || status=$?
  message=$(lines "$out/run.err")
  [ "$status" -eq 1 ] || fail "refusal of $*: exit status $status: $message"
  [[ $message == "$option \""* ]] || fail "refusal of $*: the message does not name $option: $message"
  [ ! -e "$drive/work/fresh" ] || fail "refusal of $*: the output directory was created"
  [ -z "$(ls -A "$drive/capture")" ] || fail "refusal of $*: make ran"
  scratch_gone "refusal of $*"
}

# Ctrl-C typed on the console while make runs. make runs in a process group
# of its own and does not hear it; tarvane records it, passes it on to that
# group as Ctrl-Break (which Wine cannot deliver), ends what is left of the
# build after the grace time and reports the interrupt, never a success.
interrupted_run() { # LABEL ON_INTERRUPT: one run; what make does on an interrupt
  local status running
  rm -f "$drive/capture/"*
  (cd "$drive/work" && env OS=Windows_NT WINEPATH='C:\standin' MAKE_STANDIN_CAPTURE='C:\capture' \
    MAKE_STANDIN_HOLD=60000 MAKE_STANDIN_ON_INTERRUPT="$2" \
    python3 "$sources/tests/windows/console.py" --type '\x03' --when "$drive/capture/holding" --screen "$out/screen" \
    -- wine 'C:\tools\tarvane.exe' --name hello --image alpine:3) >"$out/report" || fail "$1: $(cat "$out/report")"
  status=$(sed -n 's/^status //p' "$out/report")
  [ "$status" = 58 ] || fail "$1: exit status $status, want 58, the low byte of 0xC000013A"
  grep -q 'interrupted$' "$out/screen" || fail "$1: no \"interrupted\" on the console: $(cat "$out/screen")"
  if lines "$drive/capture/events" | grep -qx ctrl-c; then fail "$1: make heard the console's Ctrl-C"; fi
  running=$(wine "$build/tests/windows/process_list.exe" | tr -d '\r') || fail "$1: the processes cannot be listed"
  grep -qx process_list.exe <<<"$running" || fail "$1: the process list misses itself: $running"
  if grep -qx make.exe <<<"$running"; then fail "$1: make outlived the run"; fi
  scratch_gone "$1"
}

case $check in
  console_interrupt)
    # The tests of console control events need a console, which Wine gives a
    # program on a pseudo-terminal. The run must pass, and run tests.
    need script winepath
    status=0
    script -qec "wine '$build/platform/process/process_win32_test.exe' --gtest_filter='ConsoleInterrupt.*' \
      --gtest_output='xml:$(winepath -w "$out/console.xml")'" /dev/null </dev/null >"$out/console.log" 2>&1 || status=$?
    counts=$(sed -n 's/^<testsuites tests="\([0-9]*\)" failures="\([0-9]*\)" disabled="[0-9]*" errors="\([0-9]*\)".*/\1 \2 \3/p' \
      "$out/console.xml" 2>/dev/null || true)
    read -r ran failed errors <<<"${counts:-0 0 0}"
    echo "console interrupt tests on a pseudo-terminal: $ran ran, $failed failed, $errors errors"
    if [ "$status" -ne 0 ] || [ "$ran" -eq 0 ] || [ "$failed" -ne 0 ] || [ "$errors" -ne 0 ]; then
      sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' "$out/console.log" >&2
      fail "console interrupt tests on a pseudo-terminal: exit status $status, $ran ran, $failed failed"
    fi
    ;;

  help_screen)
    # Started by a full Windows path, the help screen names the file only.
    prepare_drive
    help_want
    status=0
    wine 'C:\tools\tarvane.exe' --help >"$out/help" 2>"$out/help.err" || status=$?
    [ "$status" -eq 0 ] || fail "help: exit status $status"
    lines "$out/help" | diff -u "$out/help.want" - || fail "help screen started as C:\\tools\\tarvane.exe"
    ;;

  zip)
    # The ZIP a Windows user downloads: the program, its manual page and the
    # licence under one top directory, nothing else, and the program in it
    # shows the help screen.
    need cpack
    help_want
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
      cmp -s "$out/unzipped/$top/LICENSE" "$sources/LICENSE" || fail "the ZIP's LICENSE differs from LICENSE"
      cmp -s "$out/unzipped/$top/share/man/man1/tarvane.1" "$sources/doc/tarvane.1" ||
        fail "the ZIP's manual page differs from doc/tarvane.1"
      status=0
      wine "$out/unzipped/$top/bin/tarvane.exe" --help >"$out/zip-help" 2>"$out/zip-help.err" || status=$?
      [ "$status" -eq 0 ] || fail "tarvane.exe --help from the ZIP: exit status $status"
      lines "$out/zip-help" | diff -u "$out/help.want" - || fail "help screen of tarvane.exe from the ZIP"
    else
      cat "$out/cpack.log" >&2
      fail "cpack -G ZIP"
    fi
    ;;

  generate)
    # One run with make's default status: make runs in a scratch directory of
    # the temporary one, the defaults come from the working directory and the
    # account, and nothing is left.
    prepare_drive
    account="$(windows_env USERDOMAIN)-$(windows_env USERNAME)"
    host=$(sed -n 's/^TARVANE_MODULE_HOST:STRING=//p' "$build/CMakeCache.txt")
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
    scratch_gone run
    ;;

  failing_make)
    # A failing make: its status comes through, the scratch directory goes.
    prepare_drive
    status=0
    generate 3 hello >"$out/run" 2>"$out/run.err" || status=$?
    [ "$status" -eq 3 ] || fail "failing make: exit status $status"
    [ "$(lines "$out/run.err" | tail -n 1)" = "exit status 3" ] || fail "failing make: $(cat "$out/run.err")"
    scratch_gone "failing make"
    ;;

  non_ascii_name)
    # Words outside the ANSI code page reach the rendered files as UTF-8. (Go
    # takes no such module path, so the default one is refused: one is given.)
    prepare_drive
    status=0
    generate 0 'grüße-日本' --module example.com/greetings >"$out/run" 2>"$out/run.err" || status=$?
    [ "$status" -eq 0 ] || fail "non-ASCII name: exit status $status: $(cat "$out/run.err")"
    name=$(lines "$drive/capture/Makefile" | sed -n 's/^NAME = //p')
    [ "$name" = 'grüße-日本' ] || fail "non-ASCII name: NAME = $name"
    ;;

  refusals)
    prepare_drive
    for name in 'x%OS%' 'a^b' 'a<b' 'a>b' 'a:b' 'a"b' 'a|b' 'a?b' 'a*b' $'a\tb' $'a\x01b'; do
      refused --name --name "$name" --image alpine:3 --output 'C:\work\fresh'
    done
    refused --output --name hello --image alpine:3 --output 'C:\work\fresh\50%'
    refused --output --name hello --image alpine:3 --output 'C:\work\fresh\a^b'
    refused --name --name 'a?b' --image alpine:3 --output 'C:\work\fresh'
    want="--name \"a?b\" cannot be used: '?' cannot stand in a Windows file name"
    [ "$(lines "$out/run.err")" = "$want" ] || fail "refusal of a?b: $(lines "$out/run.err"), want $want"
    # The scratch directory, named after --name, embeds the image: Go reads
    # its path as a pattern, which cannot take '[' or ']' literally there.
    refused --name --name 'tool[1]' --image alpine:3 --embed --module example.com/tool --output 'C:\work\fresh'
    # A temporary directory that Go would misread as the embedding package's
    # directory. Set in cmd: Wine gives a program TMP and TEMP of its registry.
    refused_by TMP wine cmd /c \
      'set TMP=C:\t[1]&& C:\tools\tarvane.exe --name hello --image alpine:3 --embed --output C:\work\fresh'
    ;;

  ctrl_c)
    # A make that would end with status 0 on an interrupt: the race of the
    # child's end and the interrupt is not run by luck.
    need python3
    prepare_drive
    for run in $(seq 10); do
      interrupted_run "Ctrl-C, run $run of 10" "exit 0"
      echo "Ctrl-C, run $run of 10: tarvane ended $(sed -n 's/^seconds-after-keys //p' "$out/report") s after it"
    done
    ;;

  ctrl_c_ignored)
    # A make that ignores Ctrl-C is waited for, for the grace time of 3 s.
    need python3
    prepare_drive
    interrupted_run "Ctrl-C with a make that ignores it" ignore
    waited=$(sed -n 's/^seconds-after-keys //p' "$out/report")
    echo "Ctrl-C with a make that ignores it: tarvane ended ${waited:-?} s after it"
    awk -v waited="${waited:-0}" 'BEGIN { exit !(waited >= 3) }' || fail "a make that ignores Ctrl-C was not waited for"
    ;;

  signs_of_life)
    # On a console, a silent step shows that the build lives: make holds
    # until the line is on the screen, so the check waits for the line, not
    # for a time. Without a console, a step as long leaves the output alone.
    need python3
    prepare_drive
    (cd "$drive/work" && env OS=Windows_NT WINEPATH='C:\standin' MAKE_STANDIN_CAPTURE='C:\capture' \
      MAKE_STANDIN_HOLD=120000 MAKE_STANDIN_RELEASE='C:\capture\release' \
      python3 "$sources/tests/windows/console.py" --release "$drive/capture/release" \
      --on 'tarvane: still preparing the Go module, ' --screen "$out/screen" --timeout 240 \
      -- wine 'C:\tools\tarvane.exe' --name hello --image alpine:3) >"$out/report" ||
      fail "signs of life: $(cat "$out/report")"
    status=$(sed -n 's/^status //p' "$out/report")
    [ "$status" = 0 ] || fail "signs of life: exit status $status: $(cat "$out/screen")"
    [ -e "$drive/capture/released" ] || fail "signs of life: no line came in 120 s: $(cat "$out/screen")"
    sign=$(grep -E '^tarvane: still preparing the Go module, [0-9]+ s$' "$out/screen" | head -n 1) ||
      fail "signs of life: no whole line of its own: $(cat "$out/screen")"
    echo "signs of life on a console: \"$sign\""
    scratch_gone "signs of life"
    status=0
    (cd "$drive/work" && env OS=Windows_NT WINEPATH='C:\standin' MAKE_STANDIN_HOLD=7000 \
      wine 'C:\tools\tarvane.exe' --name hello --image alpine:3 >"$out/run" 2>"$out/run.err") || status=$?
    [ "$status" -eq 0 ] || fail "a silent step without a console: exit status $status: $(cat "$out/run.err")"
    [ ! -s "$out/run.err" ] || fail "a silent step without a console wrote: $(cat "$out/run.err")"
    [ "$(lines "$out/run")" = "make stand-in ran" ] || fail "a silent step without a console: $(cat "$out/run")"
    ;;

  *)
    echo "end_to_end_test.sh: no check named $check" >&2
    exit 2
    ;;
esac
finish "$check"
