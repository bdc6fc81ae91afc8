#!/bin/sh
# A make that announces itself with the file $MARKER holding its directory,
# holds its run until $RELEASE exists (at most 60 s), lists its directory
# into $MARKER.files and writes the launchers.
pwd -P > "$MARKER.new" && mv "$MARKER.new" "$MARKER"
i=0
while [ ! -e "$RELEASE" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done
ls > "$MARKER.files"
# shellcheck source=SCRIPTDIR/write_launchers.sh
. "$STANDINS/write_launchers.sh"
