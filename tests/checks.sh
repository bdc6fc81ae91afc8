# shellcheck shell=bash
# Sourced by the shell checks: collects failures, so that one run reports all
# of them, and ends the check with a failure when there was any.
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# finish WHAT: exits with 1 after failures, naming WHAT in the count.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures $1 check(s) failed" >&2
    exit 1
  fi
}
# missing_real_part WHAT: a real part the check needs is missing. Under CI
# (CI=true) the check fails; elsewhere it ends as skipped, printing the marker
# that CTest reads (testsupport/skip.h).
missing_real_part() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $1 (CI=true: a missing real part fails the check)" >&2
    exit 1
  fi
  echo "[ tarvane: skipped on this host ] $1"
  exit 0
}
# need TOOL...: each TOOL is a command on the search path, or a missing real part.
need() {
  local tool
  for tool; do command -v "$tool" >/dev/null || missing_real_part "$tool is not installed"; done
}
