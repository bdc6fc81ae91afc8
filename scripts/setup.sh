#!/usr/bin/env bash
# Installs every system package that building, the demo and the tests need.
set -euo pipefail
packages=(
  build-essential cmake ninja-build git python3 libssl-dev
  zlib1g-dev nlohmann-json3-dev libz-mingw-w64-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev libfuzzer-14-dev
  golang-go golang-github-mattn-go-isatty-dev golang-golang-x-sys-dev zip
  docker.io docker-registry podman runc busybox-static uidmap slirp4netns fuse-overlayfs patchelf
  gzip make unicode-data bsdutils
  g++-mingw-w64-x86-64-posix wine wine64 xz-utils
  time clang-format shellcheck
  man-db groff-base zsh fish bash-completion
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
fi
