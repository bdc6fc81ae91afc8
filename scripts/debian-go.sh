#!/usr/bin/env bash
# debian-go.sh DIR: fetches, once per build, the newest Go toolchain that
# Debian carries (golang-1.N-go and golang-1.N-src of trixie-backports, or of
# the suite in TARVANE_GO_SUITE), and unpacks both into DIR without
# installing anything. Every bin/go of Debian is a static program, so it runs
# as it is on Debian 12. Prints the toolchain's bin directory, and writes it
# into DIR/bin-directory, where the tests read it. TARVANE_GO_VERSION=1.N
# takes that version instead of the newest. The packages come through a
# private apt configuration under DIR/apt (scripts/debian-apt.sh); the .deb
# files stay in DIR/debs, so a later run unpacks them without fetching. A run
# that finds DIR complete only prints the directory.
set -euo pipefail
# shellcheck source=SCRIPTDIR/debian-apt.sh
source "$(dirname "$0")/debian-apt.sh"

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: debian-go.sh DIR" >&2
  exit 2
fi
mkdir -p -- "$1"
dir=$(cd -- "$1" && pwd)
if [ -f "$dir/.complete" ]; then
  cat -- "$dir/bin-directory"
  exit 0
fi
suite=${TARVANE_GO_SUITE:-trixie-backports}

version=${TARVANE_GO_VERSION:-}
mkdir -p -- "$dir/debs"
if [ -z "$version" ] || ! compgen -G "$dir/debs/golang-$version-go_*.deb" >/dev/null; then
  private_apt "$dir" deb "$suite"
  if [ -z "$version" ]; then
    # The highest 1.N among the suite's golang-1.N-go packages.
    version=$(apt-cache "${private_apt_options[@]}" pkgnames golang-1. |
      sed -n 's/^golang-\(1\.[0-9]*\)-go$/\1/p' | sort -t. -k2,2n | tail -n 1)
    if [ -z "$version" ]; then
      echo "debian-go.sh: $suite carries no golang-1.N-go package" >&2
      exit 1
    fi
  fi
  rm -f -- "$dir"/debs/*.deb
  (cd "$dir/debs" && apt-get "${private_apt_options[@]}" download -t "$suite" \
    "golang-$version-go" "golang-$version-src" >/dev/null)
  rm -rf -- "$dir/apt"
fi
[ -n "$version" ] || version=$(basename "$(compgen -G "$dir/debs/golang-1.*-go_*.deb" | head -n 1)" | sed 's/^golang-\(1\.[0-9]*\)-go_.*/\1/')

rm -rf -- "${dir:?}/usr"
for deb in "$dir"/debs/*.deb; do
  dpkg-deb -x "$deb" "$dir"
done
bin=$dir/usr/lib/go-$version/bin
if ! "$bin/go" version >&2; then
  echo "debian-go.sh: $bin/go does not run" >&2
  exit 1
fi
printf '%s\n' "$bin" >"$dir/bin-directory"
touch "$dir/.complete"
cat -- "$dir/bin-directory"
