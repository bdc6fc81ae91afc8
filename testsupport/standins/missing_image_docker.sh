#!/bin/sh
# A docker that appends its words to $DOCKER_RECORD, then fails as for an
# image it does not have.
echo "$*" >> "$DOCKER_RECORD"
echo "docker stand-in: $*: no such image" >&2
exit 125
