#!/bin/sh
# A make that only writes the launchers, as a successful build does.
# shellcheck source=SCRIPTDIR/write_launchers.sh
. "$STANDINS/write_launchers.sh"
