#!/bin/sh
# A make (or cmd) that writes into the file named by $RECORD three lines: its
# own name followed by its words, its physical working directory, and
# "input:" followed by what it read from standard input; writes the launchers
# (write_launchers.sh); then ends with the status $STATUS (0 when unset). It
# needs nothing on PATH.
{
  echo "${0##*/} $*"
  pwd -P
  echo "input:$(/bin/cat)"
} > "$RECORD"
# shellcheck source=SCRIPTDIR/write_launchers.sh
. "$STANDINS/write_launchers.sh"
exit "${STATUS:-0}"
