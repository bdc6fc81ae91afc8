#!/bin/sh
# The Docker stand-in: records every call in STANDIN_LOG as N.args (the
# argument vector, NUL-separated), N.cwd, N.input (standard input, not read
# from a terminal), N.terminals ("in" and/or "out" when those streams are
# terminals) and N.tmpdir (its TMPDIR); writes a line to each output stream
# and ends with the status that STANDIN_<COMMAND>_STATUS gives. "load" leaves
# a file in TMPDIR, as an interrupted Podman leaves its copy of the archive
# there. "save IMAGE" writes the small archive of IMAGE that a save gives
# ($IMAGE_ARCHIVE). "--version" answers as Docker's own tool does, or with
# STANDIN_VERSION. STANDIN_VANISH makes "image inspect" remove the program
# itself.
PATH=/usr/bin:/bin
log=${STANDIN_LOG:?}
n=$(( $(cat "$log/count" 2>/dev/null || echo 0) + 1 ))
echo "$n" >"$log/count"
printf '%s\0' "$@" >"$log/$n.args"
pwd >"$log/$n.cwd"
printf '%s' "${TMPDIR-}" >"$log/$n.tmpdir"
: >"$log/$n.terminals"
[ -t 0 ] && echo in >>"$log/$n.terminals"
[ -t 1 ] && echo out >>"$log/$n.terminals"
[ -t 0 ] || cat >"$log/$n.input"
status=0
case "$1" in
  save) exec "$IMAGE_ARCHIVE" "$2" ;;
  --version) echo "${STANDIN_VERSION-Docker version 20.10.24+dfsg1, build 297e128}"; exit 0 ;;
  image) status=${STANDIN_INSPECT_STATUS:-0}; [ -z "$STANDIN_VANISH" ] || rm -f "$0" ;;
  pull) status=${STANDIN_PULL_STATUS:-0} ;;
  load)
    status=${STANDIN_LOAD_STATUS:-0}
    [ -z "${TMPDIR-}" ] || : >"$TMPDIR/copy of the archive"
    ;;
  run) status=${STANDIN_RUN_STATUS:-0} ;;
esac
echo "$1 output"
echo "$1 error" >&2
exit "$status"
