#!/usr/bin/env bash
# The first command on a new machine: installs what is missing, builds
# tarvane, makes a small local image, turns it into launchers in dist/ and
# starts the Linux launcher once.
#
# No registry and no Docker engine are needed: the image is made from
# busybox-static and kept by a private Podman set-up in build/podman, and
# DOCKER points the build's save step and the launcher at Podman. The Go
# module that the launchers import is served from Debian's sources by an
# offline module proxy in build/go-offline.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

echo "== installing what is missing"
bash scripts/setup.sh

echo "== building tarvane"
# The same generator as the test command (scripts/test.sh), so that either
# may run first in the same build directory.
cmake -S . -B build -G Ninja
cmake --build build --target tarvane

echo "== making the local image localhost/tarvane-test:1 with Podman"
eval "$(bash scripts/podman-env.sh build/podman)"

echo "== preparing the offline Go module proxy"
bash scripts/go-offline.sh build/go-offline/proxy
# -modcacherw: Go leaves its module cache read-only otherwise, and the
# build directory could not simply be removed.
export GOPROXY="file://$top/build/go-offline/proxy" GOSUMDB=off GOFLAGS="-mod=mod -modcacherw"
# A module cache of its own: the proxy serves Debian's sources under the
# upstream version numbers, which must not land in the user's own cache.
export GOMODCACHE="$top/build/go-offline/cache/mod"

echo "== build/tarvane --name hello --image localhost/tarvane-test:1 --embed --output dist"
DOCKER=podman build/tarvane --name hello --image localhost/tarvane-test:1 --embed --output dist

echo "== dist/"
ls -l dist

# Without the image, the launcher loads the copy it carries.
podman rmi localhost/tarvane-test:1 >/dev/null

# The launcher drives Podman through a Docker stand-in, which also bridges
# Podman's missing support for loading a gzip-compressed archive.
echo "== dist/hello-linux-amd64 echo 'Hello from the container'"
DOCKER="$top/scripts/docker-podman.sh" dist/hello-linux-amd64 echo 'Hello from the container'
