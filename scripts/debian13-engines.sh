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
#     scripts/podman-env.sh, the containers-common files;
#   DIR/usr/bin/pasta: passt's pasta, which rootless Podman 5 needs for a
#     container's network, patched the same way.
# debian13-engines.sh DIR PODMAN_DIR: also unpacks Podman 5.4 and pasta with
# the libraries they need, alone and patched to run from there, into
# PODMAN_DIR, for an account that cannot reach DIR (scripts/test-accounts.sh).
# The packages come through a private apt configuration under DIR/apt
# (scripts/debian-apt.sh), so the machine's sources, package lists and
# installed packages stay as they were; the .deb files stay in DIR/debs, so a
# later run unpacks them again without fetching. A run that finds DIR
# complete does nothing.
set -euo pipefail
# shellcheck source=SCRIPTDIR/debian-apt.sh
source "$(dirname "$0")/debian-apt.sh"

if [ $# -lt 1 ] || [ $# -gt 2 ] || [ -z "$1" ]; then
  echo "usage: debian13-engines.sh DIR [PODMAN_DIR]" >&2
  exit 2
fi
if ! command -v patchelf >/dev/null; then
  echo "debian13-engines.sh: patchelf is not installed (scripts/setup.sh installs it)" >&2
  exit 77
fi
mkdir -p -- "$1"
dir=$(cd -- "$1" && pwd)

# Podman and pasta with their own libraries beyond Debian 12's: the C
# library they were built against and the libraries built against that one.
podman_packages=(podman passt libc6 libgpgme11t64 libassuan9 libgpg-error0 libseccomp2 libsqlite3-0 libsubid5)
packages=(docker.io docker-cli containerd "${podman_packages[@]}")

# The library path as DT_RPATH, which also serves the libraries it loads
# (DT_RUNPATH would serve the program alone). Podman starts itself again
# for some steps (/proc/self/exe), so a loader started by hand in front of
# it would not do. pasta and pasta.avx2 are hard links to passt and
# passt.avx2, which passt starts on a processor with AVX2.
patch_programs() {  # patch_programs ROOT
  local libraries=$1/usr/lib/x86_64-linux-gnu program
  for program in podman passt passt.avx2; do
    patchelf --set-interpreter "$libraries/ld-linux-x86-64.so.2" --force-rpath --set-rpath "$libraries" \
      "$1/usr/bin/$program"
  done
}

# A DIR made from another list of packages (an older checkout's) is made
# again: .complete holds the list it was made from.
made_from="${packages[*]}"
if [ -f "$dir/.complete" ] && [ "$(cat -- "$dir/.complete")" = "$made_from" ]; then
  if [ $# -eq 2 ] && { [ ! -f "$2/.complete" ] || [ "$(cat -- "$2/.complete")" != "$made_from" ]; }; then
    rm -rf -- "$2"
    mkdir -p -- "$2"
    for package in "${podman_packages[@]}"; do
      dpkg-deb -x "$(compgen -G "$dir/debs/${package}_*.deb" | head -n 1)" "$2"
    done
    patch_programs "$(cd -- "$2" && pwd)"
    "$2/usr/bin/podman" --version >/dev/null
    printf '%s\n' "$made_from" >"$2/.complete"
  fi
  exit 0
fi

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
patch_programs "$dir"
"$dir/usr/sbin/dockerd" --version
"$dir/usr/bin/podman" --version
"$dir/usr/bin/pasta" --version >/dev/null
printf '%s\n' "$made_from" >"$dir/.complete"
[ $# -eq 1 ] || exec bash "$0" "$@"
