#!/bin/sh
# A make that announces itself with the file $MARKER holding its directory,
# then sleeps ($SLEEP seconds, 60 when unset) and writes the launchers. On an
# interrupt it records the signal into $RECORD, leaves a file in its
# directory, takes a moment, records "done" and exits.
got() {
  echo "$1" >> "$RECORD"
  kill "$pid" 2>/dev/null
  echo partial > image.tar
  sleep 0.3
  echo "done" >> "$RECORD"
  exit "$2"
}
trap 'got INT 130' INT
trap 'got TERM 143' TERM
trap 'got HUP 129' HUP
pwd -P > "$MARKER.new" && mv "$MARKER.new" "$MARKER"
sleep "${SLEEP:-60}" & pid=$!
wait "$pid"
echo finished >> "$RECORD"
# shellcheck source=SCRIPTDIR/write_launchers.sh
. "$STANDINS/write_launchers.sh"
