#!/usr/bin/env bash
# tarvane.exe under Wine with the real Windows toolchain: GNU make for Windows
# (reached through "cmd /c make"), the Go toolchain for windows/amd64 and gzip,
# built from Debian's sources by scripts/windows-toolchain.sh into
# BUILD_DIR/toolchain, with the offline module proxy in its Wine form
# (GOPROXY=file:///Z:/…). One check a run; each is a CTest test of the Windows
# build (tests/windows/CMakeLists.txt). The Linux launchers run natively on
# the private Docker Engine of BUILD_DIR/docker (scripts/docker-env.sh).
# Usage: toolchain_test.sh CHECK BUILD_DIR SOURCE_DIR
# shellcheck source=SCRIPTDIR/wine_checks.sh
source "$(dirname "$0")/wine_checks.sh"

need wine winepath docker python3
toolchain=$build/toolchain
for piece in make go gzip; do
  [ -f "$toolchain/$piece/.complete" ] ||
    missing_real_part "$piece for Windows is not built (bash scripts/windows-toolchain.sh $toolchain)"
done
eval "$(bash "$sources/scripts/docker-env.sh" start "$build/docker")" || missing_real_part "the Docker Engine does not start"

win() { winepath -w "$1"; }

# The offline Go environment in its Wine form; its caches stay warm between
# runs of the stage.
offline=$build/go-offline
bash "$sources/scripts/go-offline.sh" "$offline/proxy"
proxy=$(win "$offline/proxy")
GOPROXY="file:///${proxy//\\//}"
GOCACHE=$(win "$offline/wine-cache")
GOMODCACHE=$(win "$offline/wine-modcache")
export GOPROXY GOCACHE GOMODCACHE GOSUMDB=off GOFLAGS="-mod=mod -modcacherw" GOTOOLCHAIN=local CGO_ENABLED=0
unset GOROOT GOPATH
path_make=$(win "$toolchain/make")
path_go=$(win "$toolchain/go/bin")
path_gzip=$(win "$toolchain/gzip")
path_docker=$(win "$build/tests/windows/docker")
path_sh=$(win "$build/tests/windows/sh")
toolchain_path="$path_make;$path_go;$path_gzip"

drive=$WINEPREFIX/drive_c
temp=$(winepath -u "$(windows_env TEMP)")
mkdir -p "$drive/tools" "$drive/work"
cp "$build/tarvane.exe" "$drive/tools/"
rm -rf "${drive:?}/work/"*
# Go's own temporary directories, the build's scratch directories.
ls -A "$temp" >"$out/temp.before"
scratch_gone() {
  ls -A "$temp" >"$out/temp.after"
  diff -u "$out/temp.before" "$out/temp.after" >&2 || fail "$1: a temporary directory was left behind"
}

defaults=(linux/amd64 windows/amd64 darwin/amd64 darwin/arm64)
launcher() { # OUTPUT_DIR TARGET: the launcher's path on the Unix side
  local file=$1/hello-${2%/*}-${2#*/}
  [ "${2%/*}" != windows ] || file=$file.exe
  echo "$file"
}

# tarvane.exe in C:\work with the search path given, the name hello and a
# fixed module, then the further options; output in $out/run and $out/run.err.
run_tarvane() { # SEARCH_PATH OPTIONS...
  local path=$1
  shift
  (cd "$drive/work" && WINEPATH=$path wine 'C:\tools\tarvane.exe' --name hello --module example.com/hello "$@") \
    >"$out/run" 2>"$out/run.err"
}
# timed WHAT COMMAND...: runs COMMAND, prints how long it took.
timed() {
  local what=$1 started status=0
  shift
  started=$(date +%s)
  "$@" || status=$?
  echo "$what: $(($(date +%s) - started)) s, status $status"
  return "$status"
}

# Each launcher in DIR is an executable of its target by its headers.
check_bytes() { # WHAT DIR TARGETS...
  local what=$1 dir=$2 target said
  shift 2
  for target; do
    said=$(wine "$build/tests/windows/launcher_bytes.exe" "$(win "$(launcher "$dir" "$target")")" "$target" |
      tr -d '\r') || fail "$what: $target launcher: $said"
  done
}

# docker on the private engine; the image under a name of the check's own.
tag_image() { docker tag localhost/tarvane-test:1 "$1"; }

case $check in
  default_targets)
    # The four default targets of a pulling launcher, built twice: every one
    # right by its bytes, the same bytes both times, and the Linux one pulls
    # its image from the registry on the real engine and runs it.
    image=$TARVANE_REGISTRY/tarvane-wine-pulled:1
    tag_image "$image"
    docker push "$image" >/dev/null
    docker rmi "$image" >/dev/null
    status=0
    timed "default targets under Wine" run_tarvane "$toolchain_path" --image "$image" --output 'C:\work\dist' ||
      status=$?
    [ "$status" -eq 0 ] || fail "default targets: exit status $status: $(lines "$out/run.err")"
    check_bytes "default targets" "$drive/work/dist" "${defaults[@]}"
    timed "the same again" run_tarvane "$toolchain_path" --image "$image" --output 'C:\work\again' ||
      fail "the same again: $(lines "$out/run.err")"
    for target in "${defaults[@]}"; do
      cmp -s "$(launcher "$drive/work/dist" "$target")" "$(launcher "$drive/work/again" "$target")" ||
        fail "$target: the second build differs from the first"
    done
    # Wine writes files without execute permission; a user copying the
    # launcher to Linux sets it the same way.
    chmod +x "$(launcher "$drive/work/dist" linux/amd64)"
    status=0
    "$(launcher "$drive/work/dist" linux/amd64)" echo from the Windows build >"$out/launch" 2>&1 || status=$?
    [ "$status" -eq 0 ] || fail "the Linux launcher ended $status: $(cat "$out/launch")"
    grep -q "^Status: Downloaded newer image for $image\$" "$out/launch" || fail "no pull: $(cat "$out/launch")"
    [ "$(tail -n 1 "$out/launch")" = "from the Windows build" ] || fail "the container's output: $(cat "$out/launch")"
    scratch_gone "default targets"
    ;;

  embed)
    # An embedding launcher: the recipe's "docker" save goes to the stand-in,
    # which gives an archive the real engine saved; the real gzip.exe packs
    # it. Started with the image removed, the Linux launcher loads it into
    # the real engine, passes its input and gives the output back.
    image=localhost/tarvane-wine-embedded:1
    tag_image "$image"
    docker save "$image" >"$out/image.tar"
    docker rmi "$image" >/dev/null
    status=0
    DOCKER_STANDIN_IMAGE=$image DOCKER_STANDIN_ARCHIVE=$(win "$out/image.tar") \
      timed "embedding under Wine" run_tarvane "$path_docker;$toolchain_path" --image "$image" --embed \
      --target linux/amd64 --target windows/amd64 --output 'C:\work\dist' || status=$?
    [ "$status" -eq 0 ] || fail "embedding: exit status $status: $(lines "$out/run.err")"
    check_bytes embedding "$drive/work/dist" linux/amd64 windows/amd64
    chmod +x "$(launcher "$drive/work/dist" linux/amd64)"
    status=0
    # shellcheck disable=SC2016 # the container's shell expands $line
    echo "typed in" | "$(launcher "$drive/work/dist" linux/amd64)" sh -c 'read -r line; echo "got: $line"' \
      >"$out/launch" 2>&1 || status=$?
    [ "$status" -eq 0 ] || fail "the embedding launcher ended $status: $(cat "$out/launch")"
    grep -qx "Loaded image: $image" "$out/launch" || fail "the archive was not loaded: $(cat "$out/launch")"
    [ "$(tail -n 1 "$out/launch")" = "got: typed in" ] || fail "the container's output: $(cat "$out/launch")"
    docker rmi "$image" >/dev/null
    scratch_gone embedding
    ;;

  failing_go_build)
    # go build fails (a work directory in a directory that is not there,
    # which go mod does not need): make reports it and ends with 2, and so
    # does the run.
    status=0
    GOTMPDIR='C:\work\missing' run_tarvane "$toolchain_path" --image alpine:3 --target linux/amd64 \
      --output 'C:\work\dist' || status=$?
    [ "$status" -eq 2 ] || fail "failing go build: exit status $status, want make's 2: $(lines "$out/run.err")"
    lines "$out/run.err" | grep -q -- 'go: creating work dir' ||
      fail "failing go build: go's message is missing: $(lines "$out/run.err")"
    [ ! -e "$(launcher "$drive/work/dist" linux/amd64)" ] || fail "failing go build: a launcher was written"
    scratch_gone "failing go build"
    ;;

  goflags)
    # What go.exe would use of GOFLAGS, from the environment or from the file
    # of `go env -w`: a flag that changes the launcher is refused before
    # anything is created, naming it and where it came from; what may pass
    # reaches go build (-work shows it) and builds launchers that pass the
    # check.
    refused="-mod=mod -modcacherw -ldflags=-H=windowsgui"
    printf 'GOFLAGS=%s\n' "$refused" >"$drive/work/go-env"
    for source in environment file; do
      status=0
      if [ "$source" = environment ]; then
        GOFLAGS=$refused GOENV=off run_tarvane "$toolchain_path" --image alpine:3 --output 'C:\work\dist' || status=$?
        from="from the environment"
      else
        GOFLAGS='' GOENV='C:\work\go-env' run_tarvane "$toolchain_path" --image alpine:3 --output 'C:\work\dist' ||
          status=$?
        from='from Go'"'"'s environment file "C:\\work\\go-env" (go env -w)'
      fi
      [ "$status" -eq 1 ] || fail "refused GOFLAGS ($source): exit status $status: $(lines "$out/run.err")"
      lines "$out/run.err" | grep -qF "GOFLAGS \"$refused\" cannot be used: -ldflags=-H=windowsgui, $from: " ||
        fail "refused GOFLAGS ($source): $(lines "$out/run.err")"
      [ ! -e "$drive/work/dist" ] || fail "refused GOFLAGS ($source): the output directory was created"
    done
    status=0
    GOFLAGS="-mod=mod -modcacherw -ldflags=-s -work" run_tarvane "$toolchain_path" --image alpine:3 \
      --target windows/amd64 --target linux/amd64 --output 'C:\work\dist' || status=$?
    [ "$status" -eq 0 ] || fail "passing GOFLAGS: exit status $status: $(lines "$out/run.err")"
    lines "$out/run.err" | grep -q '^WORK=' || fail "passing GOFLAGS did not reach go: $(lines "$out/run.err")"
    check_bytes "passing GOFLAGS" "$drive/work/dist" windows/amd64 linux/amd64
    scratch_gone "GOFLAGS"
    ;;

  missing_go)
    # No go.exe on the search path: make, which starts a line without
    # metacharacters itself, says so naming the line, and ends with 2.
    status=0
    run_tarvane "$path_make;$path_gzip" --image alpine:3 --output 'C:\work\dist' || status=$?
    [ "$status" -eq 2 ] || fail "missing go.exe: exit status $status, want make's 2: $(lines "$out/run.err")"
    lines "$out/run.err" | grep -qF 'process_begin: CreateProcess(NULL, go mod init example.com/hello, ...) failed.' ||
      fail "missing go.exe: make's message is missing: $(lines "$out/run.err")"
    scratch_gone "missing go.exe"
    ;;

  ctrl_c_go_build)
    # Ctrl-C typed on Wine's console while the real go build runs (its work
    # directory stands in the scratch directory, GOTMPDIR): never a success,
    # no process of the build left, no scratch directory left.
    mkdir -p "$drive/work"
    (cd "$drive/work" && WINEPATH=$toolchain_path GOCACHE=$(win "$out/cache") python3 \
      "$sources/tests/windows/console.py" --timeout 600 --type '\x03' --when "$temp/hello*/go-build*" --screen "$out/screen" \
      -- wine 'C:\tools\tarvane.exe' --name hello --module example.com/hello --image alpine:3 \
      --output 'C:\work\dist') >"$out/report" || fail "Ctrl-C: $(cat "$out/report")"
    status=$(sed -n 's/^status //p' "$out/report")
    echo "Ctrl-C during go build: status $status, ended $(sed -n 's/^seconds-after-keys //p' "$out/report") s after it"
    if [ -z "$status" ] || [ "$status" = 0 ]; then fail "Ctrl-C during go build: exit status ${status:-none}"; fi
    grep -q 'interrupted$' "$out/screen" || fail "Ctrl-C: no \"interrupted\" on the console: $(cat "$out/screen")"
    running=$(wine "$build/tests/windows/process_list.exe" | tr -d '\r') || fail "the processes cannot be listed"
    for program in make.exe go.exe compile.exe link.exe asm.exe cmd.exe; do
      if grep -qx "$program" <<<"$running"; then fail "Ctrl-C: $program outlived the run"; fi
    done
    # make's own batch file (makeN-M.bat, for a line with cmd's
    # metacharacters) stays where the ended make wrote it: Wine cannot deliver
    # the Ctrl-Break that would let make end on its own, so the job object
    # ends it. Its TEMP is in the scratch directory, which goes.
    scratch_gone "Ctrl-C during go build"
    ;;

  sh_on_path)
    # An sh.exe on the search path (as Git for Windows puts one there): make
    # still runs every recipe line in cmd, and the launchers are right.
    status=0
    SH_STANDIN_RECORD=$(win "$out/sh.record") timed "with sh.exe on the search path" \
      run_tarvane "$path_sh;$toolchain_path" --image alpine:3 --output 'C:\work\dist' || status=$?
    [ "$status" -eq 0 ] || fail "sh.exe on the path: exit status $status: $(lines "$out/run.err")"
    [ ! -e "$out/sh.record" ] || fail "sh.exe on the path: make handed it $(lines "$out/sh.record")"
    check_bytes "sh.exe on the path" "$drive/work/dist" "${defaults[@]}"
    scratch_gone "sh.exe on the path"
    ;;

  *)
    echo "toolchain_test.sh: no check named $check" >&2
    exit 2
    ;;
esac
finish "$check"
