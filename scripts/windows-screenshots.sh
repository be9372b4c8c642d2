#!/usr/bin/env bash
# Retakes the README's pictures of the Windows build, docs/windows-name-page.png and
# docs/windows-error-box.png: velmora.exe under Wine on a private Xvfb whose windows openbox manages,
# as a player's desktop would, so that the pictures show the frames and titles, and the error box over
# its game window.
#
#     scripts/windows-screenshots.sh [WINDOWS_BUILD_DIR]
#
# WINDOWS_BUILD_DIR defaults to build-windows/ (made by scripts/windows-build.sh); the pictures are
# taken by tools/window_shot of the Linux build (build/, or $VELMORA_BUILD_DIR), built here. The Wine
# prefix is the Windows build's (wineprefix/, made when missing).
#   name page   the program after Return on the intro page, two seconds on, so that the frame-rate
#               figure has been computed;
#   error box   the program on an X server without GLX, where it cannot get an OpenGL window.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BUILD_DIR:-$root/build}
win_build=${1:-$build-windows}
[ -f "$win_build/velmora.exe" ] || { echo "no velmora.exe in $win_build: run scripts/windows-build.sh" >&2; exit 1; }
VELMORA_BUILD_TARGET=window_shot "$root/scripts/build.sh" >/dev/null
shot=$build/window_shot
export WINEPREFIX=${WINEPREFIX:-$win_build/wineprefix} WINEDEBUG=-all
unset WINEDLLOVERRIDES
if [ ! -d "$WINEPREFIX" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
fi

xvfb_pid="" openbox_pid="" game_pid="" fd_file=""
stop_desktop() {
    wineserver -k 2>/dev/null || true
    for pid in $game_pid $openbox_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    game_pid="" openbox_pid="" xvfb_pid=""
    [ -z "$fd_file" ] || rm -f "$fd_file"
}
trap stop_desktop EXIT

# A private Xvfb (extra arguments go to it) with a grey desktop and openbox; sets DISPLAY.
start_desktop() {
    fd_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset "$@" 3>"$fd_file" >/dev/null 2>&1 &
    xvfb_pid=$!
    local n=""
    for _ in $(seq 200); do
        n=$(tr -dc '0-9' <"$fd_file")
        [ -n "$n" ] && break
        sleep 0.05
    done
    [ -n "$n" ] || { echo "Xvfb did not start" >&2; exit 1; }
    export DISPLAY=:$n
    # Wine's processes live on the display they started on.
    wineserver -k 2>/dev/null || true
    wineserver -w
    "$shot" --background 5a6878
    openbox >/dev/null 2>&1 &
    openbox_pid=$!
    sleep 1
}

# Waits up to 30 s for a viewable window of that title.
wait_window() {
    for _ in $(seq 300); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "no window titled $1 appeared" >&2
    exit 1
}

start_desktop
(cd "$win_build" && exec wine ./velmora.exe) &
game_pid=$!
wait_window Velmora
sleep 2
xdotool search --onlyvisible --name '^Velmora$' windowfocus --sync key Return
sleep 2
"$shot" "$root/docs/windows-name-page.png" Velmora
stop_desktop

start_desktop -extension GLX
(cd "$win_build" && exec wine ./velmora.exe) &
game_pid=$!
wait_window Error
sleep 1
"$shot" "$root/docs/windows-error-box.png" Velmora Error
stop_desktop
echo "wrote docs/windows-name-page.png and docs/windows-error-box.png" >&2
