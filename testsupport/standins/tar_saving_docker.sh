#!/bin/sh
# A docker that appends its words to $DOCKER_RECORD; its "save" writes a
# small tar; every other command fails with 3.
echo "$*" >> "$DOCKER_RECORD"
[ "$1" = save ] || exit 3
dir=$(mktemp -d) && echo layer > "$dir/layer" && tar -C "$dir" -cf - layer
status=$?
rm -rf "$dir"
exit $status
