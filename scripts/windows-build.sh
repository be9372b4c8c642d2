#!/usr/bin/env bash
# Builds the Windows version into DIR (default build-windows/, or $VELMORA_BUILD_DIR-windows): SDL 1.2
# from Debian's source first (reused while its source is unchanged, see windows-sdl.sh), then the
# program, its test programs and the tools with the mingw-w64 toolchain. Extra arguments go to the
# first cmake configure. $VELMORA_BUILD_TARGET builds that one target (and what it needs) instead of
# all.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-${VELMORA_BUILD_DIR:-$root/build}-windows}
[ $# -gt 0 ] && shift
# The linker stamps this time into the programs' PE headers instead of the time of the build.
SOURCE_DATE_EPOCH=$("$root/scripts/source-date.sh")
export SOURCE_DATE_EPOCH
"$root/scripts/windows-sdl.sh" "$dir/sdl"
if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DVELMORA_BENCH=OFF "$@" >&2
fi
cmake --build "$dir" --parallel "${VELMORA_JOBS:-$(nproc)}" ${VELMORA_BUILD_TARGET:+--target "$VELMORA_BUILD_TARGET"}
