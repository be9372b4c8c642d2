#!/usr/bin/env bash
# Installs the Debian packages that a task needs, and only those that are missing: with everything
# present it does no apt work at all.
#
#     scripts/deps.sh [group...]
#
# Groups: game (building and running the game; the default), test (the test suite, sanitizers,
# fuzzing, benchmarks), package (the Debian package and its checks), windows (the Windows build and
# Wine). Every group but game includes game.
set -euo pipefail

game=(
    g++ cmake ninja-build pkg-config
    libsdl1.2-compat-dev libgl-dev libgl1-mesa-dri libx11-dev
)
test=(
    libsdl2-2.0-0 googletest libgtest-dev libbenchmark-dev
    xvfb xauth xdotool x11-utils
    openbox  # a window manager for the tests that run under one, as on a player's desktop
    libxres1 # the window hold's tests find the game's connections through the X-Resource extension
    valgrind clang-14 libclang-rt-14-dev
)
package=(
    file dpkg-dev lintian desktop-file-utils appstream
)
windows=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 zip unzip
)

groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=(game)
packages=("${game[@]}")
for g in "${groups[@]}"; do
    case "$g" in
    game) ;;
    test) packages+=("${test[@]}") ;;
    package) packages+=("${package[@]}") ;;
    windows) packages+=("${windows[@]}") ;;
    *) echo "usage: $0 [game|test|package|windows]..." >&2; exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}" >&2
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
