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
# shellcheck source=SCRIPTDIR/debian-apt.sh
source "$(dirname "$0")/debian-apt.sh"

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: qemu-user.sh DIR" >&2
  exit 2
fi
mkdir -p -- "$1"
dir=$(cd -- "$1" && pwd)
[ -f "$dir/.complete" ] && exit 0
rm -rf -- "${dir:?}/usr"
private_apt "$dir" deb bookworm-backports
(cd "$dir/apt" && apt-get "${private_apt_options[@]}" download -t bookworm-backports qemu-user >/dev/null)
dpkg-deb -x "$dir"/apt/qemu-user_*.deb "$dir"
rm -rf -- "$dir/apt"
"$dir/usr/bin/qemu-aarch64" --version | head -n 1
touch "$dir/.complete"
