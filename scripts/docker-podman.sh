#!/usr/bin/env bash
# A Docker command-line stand-in that drives Podman, for machines without a
# Docker engine: point DOCKER at this script and a launcher's inspect, pull,
# load and run go to podman with the same arguments.
#
# The one difference bridged here: Podman 4.3's "load" does not accept a
# gzip-compressed archive, while "docker load" does, and a launcher feeds
# its embedded image.tar.gz to "load" on standard input. When the input of a
# "load" starts with the gzip magic bytes, it is decompressed on its way to
# podman; any other input passes through unchanged. The launcher itself is
# not changed for Podman.
set -euo pipefail

if [ "${1-}" != load ]; then
  exec podman "$@"
fi
for arg in "$@"; do
  case "$arg" in
    -i|--input|--input=*) exec podman "$@" ;;
  esac
done

# Peek at the first two bytes without losing them: they are kept in a file
# and put back in front of the rest of the stream.
head_file=$(mktemp)
trap 'rm -f "$head_file"' EXIT
dd bs=1 count=2 of="$head_file" 2>/dev/null
if [ "$(od -An -tx1 "$head_file" | tr -d ' \n')" = 1f8b ]; then
  cat "$head_file" - | gzip -dc | podman "$@"
else
  cat "$head_file" - | podman "$@"
fi
