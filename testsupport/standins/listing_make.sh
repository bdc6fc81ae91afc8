#!/bin/sh
# A make (or cmd) that records its name and words, its directory, the files
# there and its standard input into $RECORD, writes the launchers, then
# exits with $STATUS (0 when unset).
{
  echo "${0##*/} $*"
  pwd -P
  /bin/ls
  echo "input:$(/bin/cat)"
} > "$RECORD"
# shellcheck source=SCRIPTDIR/write_launchers.sh
. "$STANDINS/write_launchers.sh"
exit "${STATUS:-0}"
