#!/usr/bin/env bash
# Builds the Debian package and prints the path of the .deb: the game alone (no tests), with Debian's
# hardening flags, laid out for /usr with the program in /usr/games as Debian's policy puts games.
#
# Build directory: $VELMORA_PACKAGE_BUILD_DIR (default build-package/ in the source root); it is
# configured once, so flags of a later call need a fresh directory.
#
# $VELMORA_PACKAGE_ARCH, a Debian architecture other than the machine's (e.g. s390x), cross-builds
# the package for it with Debian's cross compilers (cmake/debian-cross.cmake) and that
# architecture's build flags; its cross compilers and :ARCH development packages must be installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_PACKAGE_BUILD_DIR:-$root/build-package}
"$root/scripts/deps.sh" package
cross=()
if [ -n "${VELMORA_PACKAGE_ARCH:-}" ] && [ "$VELMORA_PACKAGE_ARCH" != "$(dpkg --print-architecture)" ]; then
    # DEB_HOST_* for the target: dpkg-buildflags gives its flags, dpkg-shlibdeps reads its libraries.
    eval "$(dpkg-architecture -a"$VELMORA_PACKAGE_ARCH" -s 2>/dev/null)"
    cross=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/debian-cross.cmake" -DVELMORA_DEBIAN_ARCH="$VELMORA_PACKAGE_ARCH")
fi
if [ ! -f "$build/build.ninja" ]; then
    # dpkg-buildflags maps the source directory to "." in debug paths from the current directory.
    cd "$root"
    eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
    # CMake reads no CPPFLAGS; the fortify definition goes with the compiler flags. The compiler runs
    # in the build directory, whose path the debug information (and so the build ID) would hold: it
    # is mapped to "." as well, so that a build elsewhere gives the same program.
    map="-ffile-prefix-map=$(mkdir -p "$build" && cd "$build" && pwd)=."
    CFLAGS="$CFLAGS $CPPFLAGS $map" CXXFLAGS="$CXXFLAGS $CPPFLAGS $map" LDFLAGS="$LDFLAGS" \
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
        -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games "${cross[@]}" >&2
fi
# Only what the package holds: the program, its icons and its compressed pages.
cmake --build "$build" --target velmora desktop_files >&2
rm -f "$build"/velmora_*.deb
(cd "$build" && cpack -G DEB >&2)
"$root/scripts/deb-finish.sh" "$build"/velmora_*.deb
ls "$build"/velmora_*.deb
