#!/bin/sh
# A program that is not docker: it appends its words to $DOCKER_RECORD,
# writes a tar of one file whatever it is asked, and ends with 0.
echo "$*" >> "$DOCKER_RECORD"
dir=$(mktemp -d) && echo layer > "$dir/layer" && tar -C "$dir" -cf - layer
status=$?
rm -rf "$dir"
exit $status
