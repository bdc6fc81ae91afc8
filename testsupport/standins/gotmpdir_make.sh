#!/bin/sh
# A make that records its physical directory and GOTMPDIR ("unset" when
# unset) into $RECORD, then writes the launchers.
echo "$(pwd -P) ${GOTMPDIR-unset}" > "$RECORD"
# shellcheck source=SCRIPTDIR/write_launchers.sh
. "$STANDINS/write_launchers.sh"
