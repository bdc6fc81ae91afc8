#!/bin/sh
# A go in front of the real one ($REAL_GO): "go build" runs with the
# -toolexec program $GO_TOOL_HOLDER (held_tool.sh); everything else is the
# real go's.
[ "$1" = build ] || exec "$REAL_GO" "$@"
shift
exec "$REAL_GO" build -toolexec "$GO_TOOL_HOLDER" "$@"
