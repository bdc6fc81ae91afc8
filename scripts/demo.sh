#!/usr/bin/env bash
# The first command on a new machine: installs what is missing, builds
# tarvane, starts a private Docker Engine and registry, makes a small local
# image, turns it into launchers in dist/ and starts them as a user would.
#
# The engine and the registry are the demo's own (scripts/docker-env.sh with
# their state in build/demo-docker, apart from the tests' build/docker): it
# starts them and stops them when it ends, also on a failure or Ctrl-C. The
# image is made from busybox-static, so no outside registry is needed; the Go
# module that the launchers import is served from Debian's sources by an
# offline module proxy in build/go-offline. Everything runs the plain
# `docker` command, as on a user's machine.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
unset DOCKER

echo "== installing what is missing"
bash scripts/setup.sh

echo "== building tarvane"
# The same generator as the test command (scripts/test.sh), so that either
# may run first in the same build directory.
cmake -S . -B build -G Ninja
cmake --build build --target tarvane

echo "== starting a private Docker Engine and registry (build/demo-docker)"
engine="$top/build/demo-docker"
# The exit trap stops them; a signal ends the script through it.
stop_engine() {
  local status=$?
  echo "== stopping the private Docker Engine and registry"
  bash scripts/docker-env.sh stop "$engine"
  exit "$status"
}
trap stop_engine EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
eval "$(bash scripts/docker-env.sh start "$engine")"
echo "DOCKER_HOST=$DOCKER_HOST, registry at $TARVANE_REGISTRY"

image=localhost/hello:1
echo "== making the image $image from busybox-static"
bash scripts/test-image.sh docker "$image"

echo "== preparing the offline Go module proxy"
bash scripts/go-offline.sh build/go-offline/proxy
# -modcacherw: Go leaves its module cache read-only otherwise, and the
# build directory could not simply be removed.
export GOPROXY="file://$top/build/go-offline/proxy" GOSUMDB=off GOFLAGS="-mod=mod -modcacherw"
# A module cache of its own: the proxy serves Debian's sources under the
# upstream version numbers, which must not land in the user's own cache.
export GOMODCACHE="$top/build/go-offline/cache/mod"

echo "== build/tarvane --name hello --image $image --embed --output dist"
build/tarvane --name hello --image "$image" --embed --output dist

echo "== dist/"
ls -l dist

# Without the image, the launcher loads the copy it carries.
echo "== docker rmi $image"
docker rmi "$image"
echo "== dist/hello-linux-amd64 echo 'Hello from the container'"
dist/hello-linux-amd64 echo 'Hello from the container'

# A launcher without --embed pulls the image from its registry when the
# engine lacks it: here the private one.
pulled=$TARVANE_REGISTRY/hello:1
echo "== the pulling variant: docker push $pulled, then removed here"
docker tag "$image" "$pulled"
docker push "$pulled"
docker rmi "$image" "$pulled"
echo "== build/tarvane --name hello-pulling --image $pulled --output dist --target linux/amd64"
build/tarvane --name hello-pulling --image "$pulled" --output dist --target linux/amd64
echo "== dist/hello-pulling-linux-amd64 echo 'Hello from the registry'"
dist/hello-pulling-linux-amd64 echo 'Hello from the registry'
