#!/usr/bin/env bash
# windows-toolchain.sh DIR: builds, once per clone, the real programs that
# tarvane.exe runs on Windows, for the tests under Wine:
#   DIR/make/make.exe   GNU make for Windows, from Debian's make-dfsg source
#   DIR/go/bin/go.exe   the Go toolchain for windows/amd64 (a GOROOT), built
#                       by Debian's Go from its own source tree
#   DIR/gzip/gzip.exe   gzip for Windows, from Debian's gzip source
# Sources come only from Debian's archive: its deb-src index is read through
# a private apt configuration under DIR/apt, so the machine's own sources and
# package lists stay as they were. Each piece is built beside DIR and moved in
# whole with a .complete stamp; a later run skips what is there. Prints one
# line per piece it builds, with the time it took.
set -euo pipefail
# shellcheck source=SCRIPTDIR/debian-apt.sh
source "$(dirname "$0")/debian-apt.sh"

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: windows-toolchain.sh DIR" >&2
  exit 2
fi
mkdir -p -- "$1"
dir=$(cd -- "$1" && pwd)
cc=x86_64-w64-mingw32-gcc
jobs=${TARVANE_TOOLCHAIN_JOBS:-2}

# Downloads Debian's source packages into DIR/sources.
fetch_sources() {
  if [ -f "$dir/sources/.complete" ]; then
    return
  fi
  rm -rf -- "$dir/sources"
  mkdir -p -- "$dir/sources"
  private_apt "$dir" deb-src bookworm
  (cd "$dir/sources" && apt-get "${private_apt_options[@]}" source --download-only make-dfsg gzip >/dev/null)
  rm -rf -- "$dir/apt"
  touch "$dir/sources/.complete"
}

# piece NAME FUNCTION: runs FUNCTION WORKDIR unless DIR/NAME is complete,
# then moves WORKDIR/out into place as DIR/NAME.
piece() {
  local name=$1 build=$2
  if [ -f "$dir/$name/.complete" ]; then
    return
  fi
  local started work
  started=$(date +%s)
  work=$(mktemp -d "$dir/.$name.XXXXXX")
  "$build" "$work"
  touch "$work/out/.complete"
  rm -rf -- "${dir:?}/$name"
  mv -T -- "$work/out" "$dir/$name"
  rm -rf -- "$work"
  echo "windows-toolchain: $name built in $(($(date +%s) - started)) s"
}

# GNU make for Windows: the C files that make's own build_w32.bat compiles,
# with its prepared config.h.W32, linked statically so no DLL is needed.
build_make() {
  local work=$1
  tar -C "$work" -xzf "$dir"/sources/make-dfsg_*.orig.tar.gz
  local src
  src=$(echo "$work"/make-dfsg-*)
  local obj=$work/obj
  mkdir -p -- "$obj/src" "$obj/lib" "$work/out"
  cp -- "$src/src/config.h.W32" "$obj/src/config.h"
  cp -- "$src/lib/glob.in.h" "$obj/lib/glob.h"
  cp -- "$src/lib/fnmatch.in.h" "$obj/lib/fnmatch.h"
  local files
  files=$(sed -n 's|^call :Compile \([a-z0-9_/-]*\).*|\1|p' "$src/build_w32.bat")
  # shellcheck disable=SC2016
  printf '%s\n' "$files" | (cd "$src" && xargs -P "$jobs" -I{} sh -c \
    "$cc"' -mthreads -std=gnu99 -O2 -w -I"$1/src" -Isrc -I"$1/lib" -Ilib -Isrc/w32/include -DWINDOWS32 -DHAVE_CONFIG_H -c {}.c -o "$1/$(echo {} | tr / _).o"' \
    sh "$obj")
  "$cc" -mthreads -static -o "$work/out/make.exe" "$obj"/*.o -ladvapi32 -luser32
}

# The Go toolchain for windows/amd64, as a GOROOT that go.exe finds from its
# own path: bin/go.exe, the tools the build of a launcher runs, the standard
# library's source (Debian's tree is symbolic links, so copied with -L).
build_go() {
  local work=$1 goroot
  goroot=$(go env GOROOT)
  local out=$work/out
  mkdir -p -- "$out/bin" "$out/pkg/tool/windows_amd64" "$out/pkg"
  cp -RL -- "$goroot/src" "$out/src"
  cp -RL -- "$goroot/pkg/include" "$out/pkg/include"
  cp -L -- "$goroot/VERSION" "$out/VERSION"
  export GOOS=windows GOARCH=amd64 CGO_ENABLED=0 GOFLAGS=-trimpath GOCACHE=$dir/.gocache
  (cd "$goroot/src" && go build -o "$out/bin/go.exe" cmd/go)
  local tool
  for tool in compile link asm buildid pack; do
    (cd "$goroot/src" && go build -o "$out/pkg/tool/windows_amd64/$tool.exe" "cmd/$tool")
  done
  rm -rf -- "$dir/.gocache"
}

# gzip for Windows. Debian's MinGW compiler protects the stack with
# libssp, which is a DLL (libssp-0.dll) unless linked statically; without it
# Wine cannot load the program, prints nothing and ends with 53.
build_gzip() {
  local work=$1
  tar -C "$work" -xJf "$dir"/sources/gzip_*.orig.tar.xz
  local src
  src=$(echo "$work"/gzip-*)
  (cd "$src" && ./configure -q --host=x86_64-w64-mingw32 LDFLAGS=-static >/dev/null &&
    make -s -j"$jobs" LIBS=-lssp >/dev/null)
  mkdir -p -- "$work/out"
  cp -- "$src/gzip.exe" "$work/out/gzip.exe"
}

fetch_sources
piece make build_make
piece go build_go
piece gzip build_gzip
