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

# Each list holds every package whose files its task uses directly, even when another package of
# the list happens to bring it today: a fresh Debian 12 system has nothing else (the test command's
# fresh stage proves these lists on one).
game=(
    g++ cmake ninja-build pkg-config
    # SDL 1.2's headers; SDL/SDL_opengl.h includes GL/glu.h, which the SDL package does not bring.
    libsdl1.2-compat-dev libglu1-mesa-dev
    # The GL headers, and what SDL loads at run time: the GL library and Mesa's drivers.
    libgl-dev libgl1 libgl1-mesa-dri
    libx11-dev
    # tools/app_icon writes the installed icons and the Windows icon at build time.
    libpng-dev
)
test=(
    # SDL2's virtual joysticks for the pad tests; GoogleTest with GoogleMock; Google Benchmark.
    libsdl2-2.0-0 googletest libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth xdotool x11-utils
    openbox  # a window manager for the tests that run under one, as on a player's desktop
    libxres1 # the window hold's tests find the game's connections through the X-Resource extension
    valgrind clang-14 libclang-rt-14-dev
    strace # the performance guard counts a pass's system calls
    # The fresh stage: minimal Debian trees (mmdebstrap), bind mounts (mount, which a minimal system
    # lacks), entered with chroot and as a player with setpriv.
    mmdebstrap mount util-linux coreutils
    # The classic SDL 1.2 library's own dependencies: scripts/classic-sdl.sh unpacks it beside the
    # tests without installing it, so apt does not bring them.
    libasound2 libcaca0 libpulse0 libx11-6 libxext6
)
package=(
    file dpkg-dev lintian desktop-file-utils appstream
)
windows=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 zip unzip
    # Debian's patches to SDL 1.2's source, applied before it is built for Windows; xz unpacks them.
    patch xz-utils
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
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || {
        echo "Installing needs root: run this as root, or install sudo and give your user its rights." >&2
        exit 1
    }
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
