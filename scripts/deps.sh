#!/usr/bin/env bash
# Installs the Debian packages that a task needs, and only those that are missing: with everything
# present it does no apt work at all.
#
#     scripts/deps.sh [group...]
#     scripts/deps.sh --list [group...]   the packages the groups name, one a line; nothing installed
#
# Groups: game (building and running the game; the default), test (the test suite, sanitizers,
# fuzzing, benchmarks), package (the Debian package and its checks), windows (the Windows build and
# Wine). Every group but game includes game.
set -euo pipefail

# Each list holds every package whose files its task uses directly, even when another package of
# the list happens to bring it today: a fresh system has nothing else (the test command's fresh stage
# proves these lists on fresh Debian 12 and 13 trees). The names are those both releases have: where a
# release's name differs, the list names what picks it there (clang and libclang-rt-dev bring each
# release's own clang, 14 on Debian 12 and 19 on Debian 13), or a name another package provides
# (libasound2, which Debian 13 provides as libasound2t64): a package counts as present when it or
# one that provides it is installed, and apt installs the provider.
game=(
    g++ cmake ninja-build pkg-config
    # SDL 1.2's headers; SDL/SDL_opengl.h includes GL/glu.h, which the SDL package does not bring.
    libsdl1.2-compat-dev libglu1-mesa-dev
    # The GL headers, and what SDL loads at run time: the GL library, Mesa's drivers, and EGL (SDL 3's
    # Wayland driver makes its GL window through EGL).
    libgl-dev libgl1 libgl1-mesa-dri libegl1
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
    # The performance guard (callgrind, and strace for the system calls of a pass); the libFuzzer targets (the release's clang and its runtime).
    valgrind clang libclang-rt-dev
    strace
    # The fresh stage: minimal Debian trees (mmdebstrap), bind mounts (mount, which a minimal system
    # lacks), entered with chroot and as a player with setpriv.
    mmdebstrap mount util-linux coreutils
    # The architectures stage: the kernel runs s390x test programs under qemu-user (binfmt_misc).
    qemu-user-static binfmt-support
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

list=false
if [ "${1:-}" = --list ]; then
    list=true
    shift
fi
groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=(game)
packages=("${game[@]}")
for g in "${groups[@]}"; do
    case "$g" in
    game) ;;
    test) packages+=("${test[@]}") ;;
    package) packages+=("${package[@]}") ;;
    windows) packages+=("${windows[@]}") ;;
    *) echo "usage: $0 [--list] [game|test|package|windows]..." >&2; exit 2 ;;
    esac
done
if $list; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

# Installed packages, and the names they provide (a Provides entry may carry a version: "a (= 1)").
declare -A present=()
while IFS=$'\t' read -r status name provides; do
    [ "$status" = "install ok installed" ] || continue
    present[$name]=1
    IFS=',' read -r -a provided <<<"$provides"
    for entry in "${provided[@]}"; do
        entry=${entry# }
        [ -n "$entry" ] && present[${entry%% *}]=1
    done
done < <(dpkg-query -W -f='${Status}\t${Package}\t${Provides}\n' 2>/dev/null)

missing=()
for p in "${packages[@]}"; do
    [ -n "${present[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}" >&2
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || {
        echo "Installing needs root, and there is no sudo: as root, run scripts/deps.sh ${groups[*]}" \
            "in this checkout, then run this command again as yourself." >&2
        exit 1
    }
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# apt's and dpkg's progress (hundreds of lines on a fresh system) goes to a log; on a failure its
# errors and last lines are shown.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { "${sudo[@]}" apt-get update -qq && "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    -o Dpkg::Use-Pty=0 "${missing[@]}"; } >"$log" 2>&1; then
    echo "deps: apt-get failed (installing needs the network and Debian's archive):" >&2
    grep -E '^(E|W|dpkg): |[Ee]rror' "$log" >&2 || true
    echo "deps: the last lines of apt's output:" >&2
    tail -n 15 "$log" >&2
    exit 1
fi
echo "Installed: ${missing[*]}" >&2
