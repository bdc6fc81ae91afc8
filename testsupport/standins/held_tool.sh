#!/bin/sh
# A -toolexec program that holds the build's first compile or link (not the
# version query) until $GO_TOOL_RELEASE exists (at most 300 s), after
# creating $GO_BUILD_MARKER; then runs the tool.
case "$*" in *-V=full*) exec "$@" ;; esac
: > "$GO_BUILD_MARKER"
i=0
while [ ! -e "$GO_TOOL_RELEASE" ] && [ $i -lt 3000 ]; do sleep 0.1; i=$((i + 1)); done
exec "$@"
