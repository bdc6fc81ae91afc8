#!/bin/sh
# A docker that appends its words to $DOCKER_RECORD; its "save IMAGE" writes
# the small archive of IMAGE that a save gives ($IMAGE_ARCHIVE), or fails
# with $SAVE_STATUS when that is set and not 0; every other command fails
# with 3.
echo "$*" >> "$DOCKER_RECORD"
[ "$1" = save ] || exit 3
[ "${SAVE_STATUS:-0}" = 0 ] || exit "$SAVE_STATUS"
exec "$IMAGE_ARCHIVE" "$2"
