#!/usr/bin/env bash
# Runs a command in a headless sway session of its own and exits with the command's status: sway on
# wlroots' headless backend with the pixman renderer, one 1280x800 output, no Xwayland, in a private
# XDG_RUNTIME_DIR. The command gets WAYLAND_DISPLAY, SWAYSOCK and XDG_RUNTIME_DIR and no DISPLAY, so
# SDL opens its window on Wayland and the tests drive it with swaymsg, grim and wtype
# (tests/support/sway_probe.h). sway refuses to run as root: run this as another user.
#
# The seat has no keyboard until a client makes one: each program a test starts gets a virtual keyboard
# of its own that lasts while it runs (sway::Keyboard in tests/support/sway_probe.h). SWAY_SCALE sets the output's scale (default 1). Everything started here is stopped on exit.
set -uo pipefail
[ "$(id -u)" -ne 0 ] || { echo "with-sway: sway does not run as root; run this as another user" >&2; exit 1; }
runtime=$(mktemp -d /tmp/velmora-sway-XXXXXX)
chmod 700 "$runtime"
sway_pid=""
stop() {
    if [ -n "$sway_pid" ]; then
        kill "$sway_pid" 2>/dev/null
        wait "$sway_pid" 2>/dev/null
    fi
    rm -rf "$runtime"
}
trap stop EXIT
trap 'exit 130' INT TERM HUP

cat >"$runtime/config" <<EOF
xwayland disable
output HEADLESS-1 resolution 1280x800 scale ${SWAY_SCALE:-1}
EOF
export XDG_RUNTIME_DIR=$runtime
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK
WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$runtime/config" >"$runtime/sway.log" 2>&1 &
sway_pid=$!

# Ready when sway answers on its IPC socket (it has made its Wayland socket by then).
for _ in $(seq 600); do
    kill -0 "$sway_pid" 2>/dev/null || { echo "with-sway: sway ended at start:" >&2; cat "$runtime/sway.log" >&2; exit 1; }
    socket=$(ls "$runtime"/sway-ipc.*."$sway_pid".sock 2>/dev/null | head -n 1)
    if [ -n "$socket" ] && SWAYSOCK=$socket swaymsg -t get_version >/dev/null 2>&1; then
        break
    fi
    socket=""
    sleep 0.05
done
[ -n "$socket" ] || { echo "with-sway: sway did not answer" >&2; cat "$runtime/sway.log" >&2; exit 1; }
export SWAYSOCK=$socket
WAYLAND_DISPLAY=$(cd "$runtime" && ls wayland-* 2>/dev/null | grep -v '\.lock$' | head -n 1)
[ -n "$WAYLAND_DISPLAY" ] || { echo "with-sway: no Wayland socket in $runtime" >&2; exit 1; }
export WAYLAND_DISPLAY

"$@"
