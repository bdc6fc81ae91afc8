# shellcheck shell=bash
# Sourced by the end-to-end checks under Wine (end_to_end_test.sh,
# toolchain_test.sh), called as SCRIPT CHECK BUILD_DIR SOURCE_DIR: sets check,
# build, sources and out (a temporary directory, removed at the end), the
# failure collection of tests/checks.sh, and Wine's prefix, by default the
# build's own.
set -euo pipefail
# shellcheck disable=SC2034 # read by the script that sources this one
check=$1
build=$(cd "$2" && pwd)
sources=$(cd "$3" && pwd)
# shellcheck source=SCRIPTDIR/../checks.sh
source "$sources/tests/checks.sh"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The Windows programs' lines end in CR LF; the checks compare lines.
lines() { if [ -f "$1" ]; then tr -d '\r' <"$1"; fi; }

# What the Windows side says about itself, independently of tarvane.
windows_env() { wine cmd /c "echo %$1%" | tr -d '\r\n'; }
