#!/bin/sh
# A docker whose every command fails as for an image it does not have.
echo "docker stand-in: $*: no such image" >&2
exit 125
