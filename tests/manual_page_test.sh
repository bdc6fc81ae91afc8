#!/usr/bin/env bash
# The manual page against the program's help screen: it renders with man
# and groff without a warning, man-db finds its NAME line, and its OPTIONS section holds
# exactly the help screen's options, each with the help screen's own usage
# wording first.
# Usage: manual_page_test.sh PAGE HELP_SCREEN
set -euo pipefail
page=$1
help_screen=$2
# shellcheck source=SCRIPTDIR/checks.sh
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

# The OPTIONS section of PAGE as man renders it in plain text, wide enough
# that no paragraph wraps: each item heading with the words of its paragraph
# joined into one line, tab-separated. man puts a heading that is narrower
# than the item indent (6 columns of the 7 before the text) on the first line
# of its paragraph; a wider one stands alone on the line above it. A line
# that begins with an option column of KNOWN (one a line) stands alone.
page_options() { # PAGE KNOWN
  LC_ALL=C MANWIDTH=200 man -l "$1" 2>/dev/null | awk -v known="$2" '
    BEGIN { while ((getline name < known) > 0) whole[name] = 1 }
    function flush() { if (heading != "") print heading "\t" body; heading = "" }
    function add(text) { $0 = text; $1 = $1; body = (body == "" ? $0 : body " " $0) }
    /^[^ ]/ { flush(); inside = ($0 == "OPTIONS"); previous = ""; next }
    !inside { next }
    /^              [^ ]/ {
      if (previous ~ /^       -/) { flush(); heading = substr(previous, 8); body = "" }
      if (heading != "") add($0)
      previous = ""; next
    }
    /^       -/ && !(substr($0, 8) in whole) && substr($0, 14, 1) == " " && substr($0, 15, 1) ~ /[^ ]/ {
      flush(); heading = substr($0, 8, 6); sub(/ +$/, "", heading); body = ""; add(substr($0, 15))
      previous = ""; next
    }
    /^       [^ ]/ { flush(); previous = $0; next }
    END { flush() }
  '
}

# The help screen's option lines: three blanks, the option column, two or
# more blanks, the usage column.
sed -n '/^GLOBAL OPTIONS:$/,$p' "$help_screen" | sed -n 's/^   \(-[^ ].*[^ ]\)  \+\([^ ].*\)$/\1\t\2/p' \
  >"$work/help-options"
[ "$(wc -l <"$work/help-options")" -ge 10 ] || fail "fewer than ten options read from $help_screen"

cut -f 1 "$work/help-options" >"$work/help-columns"
page_options "$page" "$work/help-columns" >"$work/page-options"

# The reading itself, on a page of two items: a heading narrow enough to sit
# on the line of its text, and a wide one above it.
cat >"$work/two-items.1" <<'PAGE'
.TH T 1
.SH OPTIONS
.TP
.B \-\-init
run an init process
.TP
.B \-\-name \fIvalue\fP
name of your executable
PAGE
printf '%s\n' "--init" "--name value" >"$work/two-columns"
printf '%s\t%s\n' "--init" "run an init process" "--name value" "name of your executable" >"$work/two-expected"
page_options "$work/two-items.1" "$work/two-columns" | diff -u --label expected --label read "$work/two-expected" - >&2 ||
  fail "the OPTIONS items of a page are not read as man lays them out"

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
