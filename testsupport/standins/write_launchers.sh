# shellcheck shell=sh
# Sourced by the make stand-ins: writes every launcher that the Makefile in
# the working directory asks for, as the real build does, and for an
# embedding build the image archive first (makefile_values.sh): a small
# program of the Makefile's module for each target, which tarvane's check
# after make accepts, each a new file (named by the writer's process id, so
# that two runs at once do not meet) moved into place as go build does. The
# launcher_paths program ($LAUNCHER_PATHS --write) names and writes them as
# tarvane names them.
# shellcheck source=SCRIPTDIR/makefile_values.sh
. "$STANDINS/makefile_values.sh"
# The targets are words: split on purpose.
# shellcheck disable=SC2086
"$LAUNCHER_PATHS" --write "$module" "$output" "$name" $targets > /dev/null
