#!/bin/sh
# A make that writes the launchers as a successful build does, and then puts
# the archive $ARCHIVE where the recipe's save leaves image.tar.gz.
# shellcheck source=SCRIPTDIR/write_launchers.sh
. "$STANDINS/write_launchers.sh"
cp "$ARCHIVE" image.tar.gz
