#!/bin/sh
# Runs a checker that reports a problem by printing it: passes only when the
# command succeeds and prints nothing at all, on either output.
out=$("$@" 2>&1)
status=$?
if [ "$status" -ne 0 ] || [ -n "$out" ]; then
    printf '%s\n' "$out"
    echo "failed (status $status): $*"
    exit 1
fi
