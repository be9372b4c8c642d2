#!/usr/bin/env bash
# The build and the whole test suite on Debian's other release architectures: for each one, a fresh
# Debian 12 tree holding the build machine's architecture (amd64) and the target's, Debian's cross
# compilers and the target's libraries; the project is cross-built there (cmake/debian-cross.cmake)
# and its tests run there, the classic SDL 1.2 library's entries and the end-to-end walks included,
# on an X server of the target's own architecture. A target the machine cannot run natively (s390x,
# big-endian) runs under qemu-user, which the kernel starts for its programs (binfmt_misc, from the
# host's qemu-user-static). Then the Debian package is cross-built and checked to be named and made
# for the target.
#
#     scripts/architectures.sh WORK_DIR [ARCH...]      (default: s390x i386)
#
# Needs root (chroot and mounts); CI runs as root, else it asks sudo. The trees' base archives are
# kept in $VELMORA_FRESH_CACHE (default /var/cache/velmora-fresh; scripts/tree-lib.sh), made again
# after 7 days or when the package list below changes. The trees are WORK_DIR/ARCH, removed after
# the run unless TREE_KEEP=1; mounts are always undone. Each architecture's build, test and package
# times are printed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 WORK_DIR [ARCH...]" >&2; exit 2; }
if [ "$(id -u)" -ne 0 ]; then
    exec sudo --preserve-env=VELMORA_FRESH_CACHE,TREE_KEEP "$0" "$@"
fi
work=$1
shift
architectures=("$@")
[ ${#architectures[@]} -gt 0 ] || architectures=(s390x i386)
for tool in dpkg-architecture update-binfmts; do
    command -v "$tool" >/dev/null || { echo "architectures: $tool is missing (scripts/deps.sh test)" >&2; exit 1; }
done
# shellcheck source=tree-lib.sh
. "$root/scripts/tree-lib.sh"
tree_setup "${VELMORA_FRESH_CACHE:-/var/cache/velmora-fresh}" "$work"

# What a tree holds for target ARCH: the build machine's tools (the compilers, CMake, the icon
# drawer's libpng, the package tools that scripts/package.sh asks for, the X tools the tests run
# as commands) and the target's libraries, its X server and xkbcomp. The X server is the target's
# because Mesa's software path writes the window in the client's byte order.
tree_packages() {
    local a=$1
    local native=(g++ "crossbuild-essential-$a" cmake ninja-build pkg-config libpng-dev
        file dpkg-dev lintian desktop-file-utils appstream xauth xdotool x11-utils openbox)
    local target=(libsdl1.2-compat-dev libglu1-mesa-dev libgl-dev libgl1 libgl1-mesa-dri libx11-dev
        libpng-dev libsdl2-2.0-0 libgtest-dev libgmock-dev libxres1 xvfb x11-xkb-utils
        libasound2 libcaca0 libpulse0 libx11-6 libxext6)
    local list=("${native[@]}") p
    for p in "${target[@]}"; do list+=("$p:$a"); done
    (IFS=,; echo "${list[*]}")
}

# Debian 12's own suites only: bookworm-security's newer libc6 for the build machine would not
# install beside the target's libc6 of bookworm.
BOOKWORM_SOURCES='deb http://deb.debian.org/debian bookworm main
deb http://deb.debian.org/debian bookworm-updates main'

# shellcheck source=binfmt-lib.sh
. "$root/scripts/binfmt-lib.sh"
# Undoes what runnable() did to the host, then tree-lib.sh's own cleanup.
architectures_cleanup() {
    binfmt_release
    tree_cleanup
}
trap architectures_cleanup EXIT

in_tree() {
    local name=$1
    shift
    tree_root "$name" /usr/bin/env LANG=C.UTF-8 "$@"
}

emulated=
# Makes the kernel run ARCH's programs when it cannot run them itself: the host's qemu-user entry for
# the architecture, held by this run until its tests have run (scripts/binfmt-lib.sh: other runs on
# the machine wait meanwhile) and enabled for it where it is not.
runnable() {
    local a=$1 libc entry
    libc=/usr/lib/$(dpkg-architecture -a"$a" -qDEB_HOST_MULTIARCH 2>/dev/null)/libc.so.6
    # The machine's own architectures: its word size and the 32-bit one its kernel also runs.
    case "$(uname -m):$a" in
    x86_64:amd64 | x86_64:i386 | aarch64:arm64 | aarch64:armhf)
        emulated=
        in_tree "$a" "$libc" >/dev/null 2>&1 && return 0
        ;;
    esac
    emulated=1
    entry=qemu-$(case "$a" in arm64) echo aarch64 ;; armhf) echo arm ;; ppc64el) echo ppc64le ;;
        *) dpkg-architecture -a"$a" -qDEB_HOST_GNU_CPU 2>/dev/null ;; esac)
    [ -f "/usr/share/binfmts/$entry" ] || { echo "architectures: no $entry to run $a programs (qemu-user-static)" >&2; return 1; }
    binfmt_hold "$entry"
    in_tree "$a" "$libc" >/dev/null 2>&1 ||
        { echo "architectures: $a programs do not run, even under $entry" >&2; return 1; }
    tree_step "$a: its programs run under $entry"
}

figures=()
failed=()
for a in "${architectures[@]}"; do
    base=$(tree_base bookworm --architectures="$(dpkg --print-architecture),$a" --include="$(tree_packages "$a")" \
        --setup-hook="printf '%s\\n' '$BOOKWORM_SOURCES' >\"\$1/etc/apt/sources.list\"")
    tree_step "$a: unpacking the tree"
    tree_make "$a" "$base"
    tree=$(tree_path "$a")
    # The tests start X servers of their own inside the tree: none of them may take a socket of
    # the host's.
    umount "$tree/tmp/.X11-unix"
    # The source as a clone has it: the files git tracks (and new ones it does not ignore).
    mkdir -p "$tree/src"
    (cd "$root" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) | tar -xf - -C "$tree/src"
    runnable "$a"
    # classic-sdl.sh asks apt for the target's classic library.
    in_tree "$a" apt-get update -qq

    began=$SECONDS
    tree_step "$a: building"
    in_tree "$a" cmake -S /src -B /build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE=/src/cmake/debian-cross.cmake -DVELMORA_DEBIAN_ARCH="$a" -DVELMORA_BENCH=OFF
    in_tree "$a" cmake --build /build --parallel
    built=$((SECONDS - began))

    began=$SECONDS
    tree_step "$a: the test suite"
    status=0
    environment=()
    if [ -n "$emulated" ]; then
        # The soak as short as under the sanitizers: the same walk, a third of its frames.
        environment=(VELMORA_SOAK_FRAMES=1000)
    fi
    in_tree "$a" "${environment[@]}" sh -c "cd /build && ctest --output-on-failure --no-tests=error --parallel $(nproc)" ||
        status=$?
    tested=$((SECONDS - began))
    [ "$status" -eq 0 ] || failed+=("$a: tests")
    # The package is cross-built: no program of the target runs from here on.
    binfmt_release

    began=$SECONDS
    tree_step "$a: the Debian package"
    deb=$(in_tree "$a" sh -c "cd /src && VELMORA_PACKAGE_ARCH=$a VELMORA_PACKAGE_BUILD_DIR=/package scripts/package.sh" | tail -n 1)
    packaged=$((SECONDS - began))
    # Named and marked for the target, and holding a program for it: ELF of its word size and byte order.
    architecture=$(in_tree "$a" dpkg-deb -f "$deb" Architecture)
    mkdir -p "$tree/unpacked"
    in_tree "$a" dpkg-deb -x "$deb" /unpacked
    elf=$(in_tree "$a" file -b /unpacked/usr/games/velmora)
    bits=$(dpkg-architecture -a"$a" -qDEB_HOST_ARCH_BITS 2>/dev/null)
    order=$([ "$(dpkg-architecture -a"$a" -qDEB_HOST_ARCH_ENDIAN 2>/dev/null)" = big ] && echo MSB || echo LSB)
    if [[ "$(basename "$deb")" != velmora_*_"$a".deb || "$architecture" != "$a" || "$elf" != "ELF $bits-bit $order "* ]]; then
        echo "architectures: the $a package is $deb, for architecture '$architecture', holding: $elf" >&2
        failed+=("$a: package")
    fi
    figures+=("$a: build ${built}s, tests ${tested}s (status $status), package ${packaged}s: $(basename "$deb")")
done

echo
for f in "${figures[@]}"; do echo "architectures: $f"; done
if [ ${#failed[@]} -gt 0 ]; then
    echo "architectures: failed: ${failed[*]}" >&2
    exit 1
fi
