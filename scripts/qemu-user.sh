#!/usr/bin/env bash
# qemu-user.sh DIR: fetches, once per build, the qemu user-mode emulators
# that the tests run the Linux launchers of other CPUs under, into
# DIR/usr/bin (qemu-aarch64, qemu-arm, qemu-riscv64, ...: static programs).
# They come from Debian's bookworm-backports (qemu 10), read through a
# private apt configuration under DIR/apt, so the machine's own sources,
# package lists and installed packages stay as they were: bookworm's own
# qemu 7.2 can hang the child of a Go program's fork for ever (a lock another
# thread held at the fork stays held in the child), which a test cannot rule
# out. A later run skips what is there.
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: qemu-user.sh DIR" >&2
  exit 2
fi
mkdir -p -- "$1"
dir=$(cd -- "$1" && pwd)
[ -f "$dir/.complete" ] && exit 0
uri=${TARVANE_DEBIAN_URI:-http://deb.debian.org/debian}
apt=$dir/apt
rm -rf -- "$apt" "${dir:?}/usr"
mkdir -p -- "$apt/parts" "$apt/lists/partial" "$apt/cache" "$apt/archives/partial"
cat >"$apt/parts/backports.sources" <<EOF
Types: deb
URIs: $uri
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
options=(-q -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt/parts"
  -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "Dir::Cache::Archives=$apt/archives"
  -o APT::Sandbox::User=root)
apt-get "${options[@]}" update >/dev/null
(cd "$apt/archives" && apt-get "${options[@]}" download -t bookworm-backports qemu-user >/dev/null)
dpkg-deb -x "$apt"/archives/qemu-user_*.deb "$dir"
rm -rf -- "$apt"
"$dir/usr/bin/qemu-aarch64" --version | head -n 1
touch "$dir/.complete"
