#!/bin/sh
# A make that interrupts the run that started it (SIGTERM to its parent),
# then waits for the interrupt to come back to it: it records "TERM" into
# $RECORD and ends with 0; after 60 s without one, it ends with 3.
trap 'echo TERM > "$RECORD"; exit 0' TERM
kill -TERM $PPID
i=0
while [ $i -lt 600 ]; do sleep 0.1 & wait $!; i=$((i + 1)); done
exit 3
