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
