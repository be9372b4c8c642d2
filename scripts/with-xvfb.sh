#!/usr/bin/env bash
# Runs a command on a private Xvfb server and exits with the command's status. Xvfb picks a free
# display number itself (-displayfd), so runs started at the same moment never share one; the server is
# stopped afterwards whatever the command's outcome. -noreset: by default the server resets when its last
# client disconnects and refuses connections meanwhile ("Connection reset by peer"), which would fail a
# test that connects just as a program it ran has exited. XVFB_SCREEN sets the screen (default 1280x1024x24).
# XVFB_WM names a window manager (e.g. openbox) started on the server before the command, once it
# manages the screen (it has taken the root window's redirect), and stopped with the server.
set -uo pipefail
fd_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1280x1024x24}" -nolisten tcp -noreset 3>"$fd_file" >/dev/null 2>&1 &
xvfb_pid=$!
wm_pid=""
trap '[ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null; kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -f "$fd_file"' EXIT
n=""
for _ in $(seq 600); do
    n=$(tr -dc '0-9' <"$fd_file")
    [ -n "$n" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb failed to start" >&2; exit 1; }
    sleep 0.05
done
[ -n "$n" ] || { echo "Xvfb did not report its display" >&2; exit 1; }
for _ in $(seq 100); do
    DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && break
    sleep 0.05
done
if [ -n "${XVFB_WM:-}" ]; then
    DISPLAY=":$n" "$XVFB_WM" >/dev/null 2>&1 &
    wm_pid=$!
    for _ in $(seq 200); do
        DISPLAY=":$n" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        kill -0 "$wm_pid" 2>/dev/null || { echo "$XVFB_WM failed to start" >&2; exit 1; }
        sleep 0.05
    done
fi
DISPLAY=":$n" "$@"
