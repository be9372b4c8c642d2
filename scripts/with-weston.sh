#!/usr/bin/env bash
# Runs a command on the Xwayland server of a weston compositor of its own and exits with the command's
# status: weston's X11 backend in a private Xvfb (the backend gives weston a seat with a keyboard and a
# pointer, which its headless backend lacks), the pixman renderer, no idle lock (--idle-time=0), and
# Xwayland with weston's X window manager. The command gets DISPLAY naming the Xwayland server and no
# WAYLAND_DISPLAY (SDL3 would take Wayland), so the game meets a Wayland desktop's window manager
# through X. XWAYLAND_OUTER_DISPLAY tells the command which Xvfb shows weston's output.
# Everything started here is stopped on exit.
set -uo pipefail
runtime=$(mktemp -d /tmp/velmora-weston-XXXXXX)
chmod 700 "$runtime"
xvfb_pid=""
weston_pid=""
stop() {
    [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$runtime"
}
trap stop EXIT
trap 'exit 130' INT TERM HUP

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$runtime/display" >/dev/null 2>&1 &
xvfb_pid=$!
outer=""
for _ in $(seq 600); do
    outer=$(tr -dc '0-9' <"$runtime/display")
    [ -n "$outer" ] && DISPLAY=":$outer" xdpyinfo >/dev/null 2>&1 && break
    kill -0 "$xvfb_pid" 2>/dev/null || { echo "with-weston: Xvfb failed to start" >&2; exit 1; }
    outer=""
    sleep 0.05
done
[ -n "$outer" ] || { echo "with-weston: Xvfb did not report its display" >&2; exit 1; }

export XDG_RUNTIME_DIR=$runtime
unset WAYLAND_DISPLAY
DISPLAY=":$outer" weston --backend=x11-backend.so --use-pixman --width=1200 --height=900 --idle-time=0 \
    --socket=weston --xwayland >"$runtime/weston.log" 2>&1 &
weston_pid=$!
# weston listens for X clients at once and starts Xwayland at the first one.
inner=""
for _ in $(seq 600); do
    inner=$(sed -n 's/.*xserver listening on display :\([0-9]*\).*/\1/p' "$runtime/weston.log" | head -n 1)
    [ -n "$inner" ] && break
    kill -0 "$weston_pid" 2>/dev/null || { echo "with-weston: weston ended at start:" >&2; cat "$runtime/weston.log" >&2; exit 1; }
    sleep 0.05
done
[ -n "$inner" ] || { echo "with-weston: weston started no X server:" >&2; cat "$runtime/weston.log" >&2; exit 1; }
for _ in $(seq 600); do
    DISPLAY=":$inner" xdpyinfo >/dev/null 2>&1 && break
    sleep 0.05
done
DISPLAY=":$inner" xdpyinfo >/dev/null 2>&1 || { echo "with-weston: Xwayland :$inner does not answer" >&2; cat "$runtime/weston.log" >&2; exit 1; }
# Ready when its window manager has announced itself on the root window.
for _ in $(seq 600); do
    DISPLAY=":$inner" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
done

export DISPLAY=":$inner" XWAYLAND_OUTER_DISPLAY=":$outer"
"$@"
