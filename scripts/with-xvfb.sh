#!/usr/bin/env bash
# Runs a command on a private Xvfb server (a free display number, stopped afterwards whatever the
# command's outcome) and exits with the command's status.
set -uo pipefail
n=90
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null' EXIT
for _ in $(seq 100); do
    DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && break
    kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb failed to start on :$n" >&2; exit 1; }
    sleep 0.1
done
DISPLAY=":$n" "$@"
