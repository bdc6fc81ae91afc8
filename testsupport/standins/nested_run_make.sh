#!/bin/sh
# A make that writes the launchers, then (unless it is the inner one, NESTED
# set) runs another tarvane ($TARVANE) into the same output directory for the
# same name and targets with the module $OTHER_MODULE, as a second run
# started at the same time would: its standard streams and then "status N"
# go to $OTHER_RECORD.
# shellcheck source=SCRIPTDIR/write_launchers.sh
. "$STANDINS/write_launchers.sh"
[ -n "$NESTED" ] && exit 0
set --
for target in $targets; do set -- "$@" -t "$target"; done
NESTED=1 "$TARVANE" --name "$name" --image other:1 --output "$output" --module "$OTHER_MODULE" "$@" \
  > "$OTHER_RECORD" 2>&1
echo "status $?" >> "$OTHER_RECORD"
