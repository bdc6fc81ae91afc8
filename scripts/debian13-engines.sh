#!/usr/bin/env bash
# debian13-engines.sh DIR: fetches, once per build, the container engines of
# Debian 13 "trixie" that the tests run launchers on beside the machine's
# own (Debian 12's Docker 20.10 and Podman 4.3), and unpacks them into DIR
# without installing anything:
#   DIR/usr/sbin/dockerd, DIR/usr/bin/docker: Docker 26 (docker.io,
#     docker-cli), with its containerd 1.7 and shims in DIR/usr/bin;
#   DIR/usr/bin/podman: Podman 5.4, which needs glibc 2.38 (Debian 12 has
#     2.36): Debian 13's C library is unpacked beside it and the program's
#     interpreter and library path point there (patchelf). Its helpers are
#     the machine's: conmon, runc behind the rlimits wrapper of
#     scripts/podman-env.sh, the containers-common files.
# The packages come through a private apt configuration under DIR/apt
# (scripts/debian-apt.sh), so the machine's sources, package lists and
# installed packages stay as they were; the .deb files stay in DIR/debs, so a
# later run unpacks them again without fetching. A run that finds DIR
# complete does nothing.
set -euo pipefail
# shellcheck source=SCRIPTDIR/debian-apt.sh
source "$(dirname "$0")/debian-apt.sh"

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: debian13-engines.sh DIR" >&2
  exit 2
fi
mkdir -p -- "$1"
dir=$(cd -- "$1" && pwd)
[ -f "$dir/.complete" ] && exit 0
if ! command -v patchelf >/dev/null; then
  echo "debian13-engines.sh: patchelf is not installed (scripts/setup.sh installs it)" >&2
  exit 77
fi

# Podman's own libraries beyond Debian 12's: the C library it was built
# against and the libraries built against that one.
packages=(docker.io docker-cli containerd podman
  libc6 libgpgme11t64 libassuan9 libgpg-error0 libseccomp2 libsqlite3-0 libsubid5)
mkdir -p -- "$dir/debs"
missing=()
for package in "${packages[@]}"; do
  compgen -G "$dir/debs/${package}_*.deb" >/dev/null || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  private_apt "$dir" deb trixie
  (cd "$dir/debs" && apt-get "${private_apt_options[@]}" download "${missing[@]}" >/dev/null)
  rm -rf -- "$dir/apt"
fi

rm -rf -- "${dir:?}/usr" "${dir:?}/etc"
for deb in "$dir"/debs/*.deb; do
  dpkg-deb -x "$deb" "$dir"
done
libraries=$dir/usr/lib/x86_64-linux-gnu
# The library path as DT_RPATH, which also serves the libraries it loads
# (DT_RUNPATH would serve the program alone). Podman starts itself again
# for some steps (/proc/self/exe), so a loader started by hand in front of
# it would not do.
patchelf --set-interpreter "$libraries/ld-linux-x86-64.so.2" --force-rpath --set-rpath "$libraries" \
  "$dir/usr/bin/podman"
"$dir/usr/sbin/dockerd" --version
"$dir/usr/bin/podman" --version
touch "$dir/.complete"
