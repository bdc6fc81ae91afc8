#!/bin/sh
# A docker whose save marks its start ($SAVE_MARKER) and then sleeps, as a
# long save would; every other command fails with 3.
[ "$1" = save ] || exit 3
: > "$SAVE_MARKER"
sleep 300
