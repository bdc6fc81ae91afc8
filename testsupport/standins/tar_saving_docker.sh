#!/bin/sh
# A docker that appends its words to $DOCKER_RECORD; its "save" writes a
# small tar, or fails with $FAIL; every other command fails with 3.
echo "$*" >> "$DOCKER_RECORD"
[ "$1" = save ] || exit 3
[ -z "$FAIL" ] || exit "$FAIL"
dir=$(mktemp -d) && echo layer > "$dir/layer" && tar -C "$dir" -cf - layer
status=$?
rm -rf "$dir"
exit $status
