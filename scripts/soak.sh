#!/usr/bin/env bash
# The long soak: the real program under random keyboard and gamepad input for many frames
# (tests/test_serial_soak.cpp; the test suite runs a short version of it).
#
#     scripts/soak.sh [--sanitize | --valgrind] [frames] [seed]
#
# Default 100,000 frames, seed 1, on the normal build (about four minutes here). --sanitize uses the
# sanitizer build (build dir <build>-asan, as scripts/test.sh makes it), --valgrind runs the program
# of the normal build under valgrind's memcheck; both draw only about ten to forty frames a second, so
# pass fewer frames (20,000 take about 40 minutes). VELMORA_SOAK_SECONDS bounds the wall time
# (default 1800 s, 7200 s under valgrind).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BUILD_DIR:-$root/build}
mode=normal
case "${1:-}" in
--sanitize) mode=sanitize; shift ;;
--valgrind) mode=valgrind; shift ;;
esac
frames=${1:-100000}
seed=${2:-1}

"$root/scripts/deps.sh" game test
if [ "$mode" = sanitize ]; then
    build=$build-asan
    if [ ! -f "$build/build.ninja" ]; then
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON \
            -DVELMORA_BENCH=OFF >/dev/null
    fi
    cmake --build "$build" --parallel
    # shellcheck source=sanitize-env.sh
    . "$root/scripts/sanitize-env.sh"
else
    VELMORA_BUILD_DIR=$build "$root/scripts/build.sh" -DBUILD_TESTING=ON
fi
export VELMORA_SOAK_FRAMES=$frames VELMORA_SOAK_SEED=$seed
[ "$mode" = valgrind ] && export VELMORA_SOAK_VALGRIND=1
exec "$root/scripts/with-xvfb.sh" "$build/test_serial_soak"
