#!/bin/sh
# A make that writes each launcher into the file that already stands at its
# path, in place (the same file, its bytes replaced), as go build does where
# it cannot remove the old file first; a new file where none stands.
# shellcheck source=SCRIPTDIR/makefile_values.sh
. "$STANDINS/makefile_values.sh"
/bin/mkdir fresh || exit
# The targets are words: split on purpose.
# shellcheck disable=SC2086
"$LAUNCHER_PATHS" --write "$module" fresh "$name" $targets > /dev/null || exit
for file in fresh/*; do
  /bin/cat "$file" > "$output/${file#fresh/}" || exit
done
