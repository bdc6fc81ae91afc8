#!/usr/bin/env bash
# The manual page against the program's help screen: it renders with man
# and groff without a warning, man-db finds its NAME line, and its OPTIONS section holds
# exactly the help screen's options, each with the help screen's own usage
# wording first.
# Usage: manual_page_test.sh PAGE HELP_SCREEN
set -euo pipefail
page=$1
help_screen=$2
source "$(dirname "$0")/checks.sh"
for tool in man lexgrog groff; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (man-db, groff-base: scripts/setup.sh)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# man's own check (macro warnings), then every warning groff has. The locale
# is one every Debian system has: an unknown one makes man complain too.
status=0
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$work/rendered" 2>"$work/warnings" || status=$?
[ "$status" -eq 0 ] || fail "man -l ended with status $status"
[ -s "$work/rendered" ] || fail "man -l rendered nothing"
LC_ALL=C.UTF-8 groff -man -ww -z "$page" 2>>"$work/warnings" || fail "groff -man failed"
if [ -s "$work/warnings" ]; then
  fail "warnings:"
  cat "$work/warnings" >&2
fi

# mandb and whatis read the page's NAME line through lexgrog.
lexgrog "$page" >"$work/whatis" 2>&1 || fail "lexgrog finds no NAME line: $(cat "$work/whatis")"
grep -q '"tarvane - ' "$work/whatis" || fail "NAME line: $(cat "$work/whatis")"

# Plain text, wide enough that no option item wraps: option lines of the help
# screen are compared with the page's item headings as they read.
LC_ALL=C MANWIDTH=200 man -l "$page" >"$work/plain" 2>/dev/null
# The OPTIONS section: each item heading (a line of the section's text that
# begins with a dash and is followed by an indented paragraph) with the words
# of its paragraph joined into one line.
awk '
  function flush() { if (heading != "") print heading "\t" body; heading = "" }
  /^[^ ]/ { flush(); inside = ($0 == "OPTIONS"); previous = ""; next }
  !inside { next }
  /^              [^ ]/ {
    if (previous ~ /^       -/) { flush(); heading = substr(previous, 8); body = "" }
    if (heading != "") { $1 = $1; body = (body == "" ? $0 : body " " $0) }
    previous = ""; next
  }
  /^       [^ ]/ { flush(); previous = $0; next }
  END { flush() }
' "$work/plain" >"$work/page-options"

# The help screen's option lines: three blanks, the option column, two or
# more blanks, the usage column.
sed -n '/^GLOBAL OPTIONS:$/,$p' "$help_screen" | sed -n 's/^   \(-[^ ].*[^ ]\)  \+\([^ ].*\)$/\1\t\2/p' \
  >"$work/help-options"
[ "$(wc -l <"$work/help-options")" -ge 10 ] || fail "fewer than ten options read from $help_screen"

while IFS=$'\t' read -r option usage; do
  body=$(awk -F '\t' -v option="$option" '$1 == option { print $2 }' "$work/page-options")
  if [ -z "$body" ]; then
    fail "no item \"$option\" in the OPTIONS section"
  elif [[ $body != "$usage"* ]]; then
    fail "\"$option\" does not begin with the help screen's words \"$usage\": $body"
  fi
done <"$work/help-options"

# Nothing in the page that the program does not have.
cut -f 1 "$work/help-options" | sort >"$work/help-names"
cut -f 1 "$work/page-options" | sort >"$work/page-names"
diff -u --label help-screen --label manual-page "$work/help-names" "$work/page-names" >&2 ||
  fail "the OPTIONS section and the help screen list different options"

finish "manual page"
echo "manual page: $(wc -l <"$work/help-options") options match the help screen, no warnings"
