#!/bin/sh
# A go in front of the real one ($REAL_GO) whose "go build" only prints its
# plan (-n): make ends with 0 and no launcher written, as under a GOFLAGS=-n
# that tarvane now refuses. Everything else is the real go's.
[ "$1" = build ] || exec "$REAL_GO" "$@"
shift
exec "$REAL_GO" build -n "$@"
