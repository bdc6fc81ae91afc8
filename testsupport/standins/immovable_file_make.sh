#!/bin/sh
# A make that leaves in its working directory (the scratch directory) a file
# that not even root can remove, marked immutable with chattr, and writes its
# path into the file named by $RECORD (empty when the file system keeps no
# such mark); then writes the launchers and ends with the status $STATUS (0
# when unset).
kept="$(pwd -P)/kept"
: > "$kept"
if /usr/bin/chattr +i "$kept" 2>/dev/null; then
  echo "$kept" > "$RECORD"
else
  : > "$RECORD"
fi
# shellcheck source=SCRIPTDIR/write_launchers.sh
. "$STANDINS/write_launchers.sh"
exit "${STATUS:-0}"
