#!/usr/bin/env bash
# The benchmarks' way to the classic SDL 1.2 library (Debian's libsdl1.2debian, 1.2.15), which
# conflicts with the installed compatibility layer and so is never installed: fetched with
# `apt-get download`, unpacked with `dpkg-deb -x` into DIR, and used through LD_LIBRARY_PATH.
#
#     bench/classic-sdl.sh DIR      prints the folder that holds libSDL-1.2.so.0
#
# scripts/classic-sdl.sh, where the tree has it, does the same for the tests and is used instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -x "$root/scripts/classic-sdl.sh" ]; then
    exec "$root/scripts/classic-sdl.sh" "$@"
fi
dir=$(mkdir -p "$1" && cd "$1" && pwd)
lib=$(find "$dir/root" -name 'libSDL-1.2.so.0' 2>/dev/null | head -n 1 || true)
if [ -z "$lib" ]; then
    rm -rf "$dir/root" "$dir/download" && mkdir -p "$dir/download"
    (cd "$dir/download" && apt-get -qq -o APT::Sandbox::User=root download libsdl1.2debian)
    dpkg-deb -x "$dir"/download/libsdl1.2debian_*.deb "$dir/root"
    lib=$(find "$dir/root" -name 'libSDL-1.2.so.0' | head -n 1)
fi
# Its own dependencies (libasound2, libcaca0, libpulse0, X) come with the test packages.
[ -n "$lib" ] || { echo "libsdl1.2debian holds no libSDL-1.2.so.0" >&2; exit 1; }
dirname "$lib"
