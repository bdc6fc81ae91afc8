#!/usr/bin/env bash
# Usage: bash scripts/test-image.sh | ENGINE import --change 'ENV PATH=/bin' - NAME
#
# Writes to standard output a tar of the root file system of the small local
# image the tests and the demo run: busybox from busybox-static in /bin with
# a link for each tool the containers use. No registry is needed to make it.
set -euo pipefail

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/bin" "$root/tmp" "$root/etc"
cp /usr/bin/busybox "$root/bin/busybox"
for tool in sh ls cat env pwd sort echo printf id mkdir rm touch test true false \
            sleep wc head tail grep tr uname stat sha256sum md5sum tty; do
  ln -s busybox "$root/bin/$tool"
done
tar -C "$root" -cf - .
