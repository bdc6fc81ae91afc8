#!/bin/sh
# A docker that appends its words to $DOCKER_RECORD; its "save IMAGE" writes
# the small archive of IMAGE that a save gives ($IMAGE_ARCHIVE); every other
# command fails with 3.
echo "$*" >> "$DOCKER_RECORD"
[ "$1" = save ] || exit 3
exec "$IMAGE_ARCHIVE" "$2"
