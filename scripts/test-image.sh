#!/usr/bin/env bash
# Usage: bash scripts/test-image.sh TOOL NAME [USER]
#
# Makes the small local image the tests and the demo run, NAME, in the
# engine of TOOL (docker or podman, a program path): busybox from
# busybox-static in /bin with a link for each tool the containers use,
# PATH=/bin and /bin/sh as its command; with USER (a user id), an image whose
# processes run as that user rather than root. No registry is needed to make
# it. A label holds NAME, so that every name is an image of its own, with an
# ID of its own: a test that removes or loads its name shares no image with
# one that tags another name meanwhile. Prints the image's ID.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: test-image.sh TOOL NAME [USER]" >&2
  exit 2
fi
user=()
[ $# -eq 2 ] || user=(--change "USER $3")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
# The image's / is this directory: open to a USER other than root.
chmod 0755 "$root"
mkdir -p "$root/bin" "$root/tmp" "$root/etc"
cp /usr/bin/busybox "$root/bin/busybox"
for tool in sh ls cat env pwd sort echo printf id mkdir rm touch test true false \
            sleep wc head tail grep tr uname stat sha256sum md5sum tty; do
  ln -s busybox "$root/bin/$tool"
done
tar -C "$root" -cf - . | "$1" import --change 'ENV PATH=/bin' --change 'CMD ["/bin/sh"]' \
  --change "LABEL tarvane.test.image=$2" "${user[@]}" - "$2"
