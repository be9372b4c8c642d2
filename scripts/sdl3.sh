#!/usr/bin/env bash
# The game on the SDL that current systems put beneath the SDL 1.2 layer, and on Wayland: in a fresh
# Debian 13 tree (mmdebstrap, entered with chroot; scripts/tree-lib.sh) with libsdl2-compat-shim, the
# SDL2 layer over SDL3 (SDL3 needs Debian 13's C library, so it cannot be unpacked beside a Debian 12
# build as the classic SDL 1.2 is):
#   1. the source tree built with the tests on, by a player (uid 1000);
#   2. the tests that prove a runtime (CTest label "runtime": the walks, the window hold, the faults,
#      the start-up trace, ...) on Xvfb, each checking that SDL3 runs beneath (VELMORA_SDL_BENEATH);
#   3. the walks and the Wayland tests on SDL's own Wayland driver in headless sway sessions (label
#      "sway"): on SDL3, and on Debian 13's real SDL2 (unpacked beside the build, never installed:
#      the shim replaces it) with SDL_VIDEODRIVER=wayland;
#   4. the walks, the error box and the window hold through Xwayland under weston's window manager
#      (label "weston").
#
#     scripts/sdl3.sh WORK_DIR
#
# Needs root (chroot, bind mounts) and the network; trees and caches as scripts/fresh.sh
# ($VELMORA_FRESH_CACHE, default /var/cache/velmora-fresh, shared with it under its lock);
# VELMORA_SDL3_KEEP=1 keeps the tree after the run (its mounts are always undone).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 WORK_DIR" >&2; exit 2; }
if [ "$(id -u)" -ne 0 ]; then
    exec sudo --preserve-env=VELMORA_FRESH_CACHE,VELMORA_SDL3_KEEP "$0" "$@"
fi

. "$root/scripts/tree-lib.sh"
TREE_KEEP=${VELMORA_SDL3_KEEP:-0}
tree_setup "${VELMORA_FRESH_CACHE:-/var/cache/velmora-fresh}" "$1"
step() { tree_step "sdl3: $*"; }

# What the build and the tests need on Debian 13, beyond scripts/deps.sh's game group: the test
# libraries and X tools, the SDL3 stack and EGL (SDL3 only recommends it; Wayland windows need it),
# and the compositor with its tools.
packages=(
    googletest libgtest-dev libgmock-dev
    xvfb xauth xdotool x11-utils openbox libxres1
    libsdl2-compat-shim libsdl3-0 libegl1
    sway wtype grim
    weston xwayland
)

step "unpacking a Debian 13 tree"
base=$(tree_base trixie)
tree_make sdl3 "$base"
tree=$(tree_path sdl3)
# Wayland clients and compositors share buffers through POSIX shared memory.
tree_bind /dev/shm "$tree/dev/shm"
src=/home/player/velmora
tree_player sdl3 true # makes the player
mkdir -p "$tree$src"
(cd "$root" && git ls-files -z | tar --null -T - -cf -) | tar -xf - -C "$tree$src"
chown -R 1000:1000 "$tree$src"

step "installing packages"
# One apt run: installed after the game's packages, the shim would take the real SDL2's development
# package, and with it the SDL 1.2 layer's, away. scripts/deps.sh then finds the game's group there.
tree_root sdl3 /bin/bash -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends libsdl1.2-compat-dev libsdl2-compat-dev ${packages[*]}"
tree_root sdl3 "$src/scripts/deps.sh" game
# The real SDL2 of the release, unpacked beside the build, with the libraries it depends on (the
# first of each set of alternatives).
tree_root sdl3 /bin/bash -c 'set -e; rm -rf /opt/real-sdl2 && mkdir -p /opt/real-sdl2/download && cd /opt/real-sdl2/download
    apt-get -qq -o APT::Sandbox::User=root download libsdl2-2.0-0 && dpkg-deb -x libsdl2-2.0-0_*.deb /opt/real-sdl2
    depends=$(dpkg-deb -f libsdl2-2.0-0_*.deb Depends | tr "," "\n" | sed "s/|.*//; s/(.*)//; s/ //g")
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $depends'
real_sdl2=$(cd "$tree" && dirname "$(find opt/real-sdl2 -name 'libSDL2-2.0.so.0' | head -n 1)")
[ -n "$real_sdl2" ] && [ "$real_sdl2" != . ] || { echo "sdl3: no libSDL2-2.0.so.0 in Debian 13's libsdl2-2.0-0" >&2; exit 1; }
tree_root sdl3 dpkg-query -W libsdl1.2debian libsdl2-compat-shim libsdl3-0 sway

run_dir=/run/user/1000
mkdir -p "$tree$run_dir"
chown 1000:1000 "$tree$run_dir"
chmod 700 "$tree$run_dir"
as_player() { tree_player sdl3 XDG_RUNTIME_DIR=$run_dir /bin/bash -c "cd $src && $1"; }

step "building with the tests on, as a player"
as_player "cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DVELMORA_BENCH=OFF \
    -DVELMORA_SWAY_TESTS=ON -DVELMORA_WESTON_TESTS=ON -DVELMORA_REAL_SDL2=/$real_sdl2 && cmake --build build --parallel"

step "the runtime's tests on Xvfb, SDL3 beneath the layer"
as_player "cd build && VELMORA_SDL_BENEATH=SDL3 \
    ctest --output-on-failure --no-tests=error --parallel \$(nproc) -L runtime -LE classic"

# The real SDL2 reads its Wayland app_id from the environment alone (SDL_VIDEO_WAYLAND_WMCLASS), which
# the game does not set.
known_sdl2_wayland_faults=Wayland.TheWindowNamesItsMenuEntry

echo "note: sdl3: left out on the real SDL2's Wayland driver: $known_sdl2_wayland_faults"
step "the walks and the Wayland tests in headless sway sessions on SDL3"
as_player "cd build && ctest --output-on-failure --no-tests=error -L sway -E '_sdl2\$'"
step "the walks and the Wayland tests in headless sway sessions on the real SDL2"
as_player "cd build && GTEST_FILTER=-$known_sdl2_wayland_faults \
    ctest --output-on-failure --no-tests=error -L sway -R '_sdl2\$'"
echo "note: sdl3: under weston, the error box's and the hold's cases that need a bare server are left out (each test names them)"
step "the walks, the error box and the window hold through Xwayland under weston, SDL3 beneath"
as_player "cd build && VELMORA_SDL_BENEATH=SDL3 ctest --output-on-failure --no-tests=error -L weston"
step "done"
