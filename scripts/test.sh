#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite (each test on an Xvfb server of its own).
# Then builds everything again with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer and
# runs the same tests on that build, and finally builds the libFuzzer targets with clang and gives each
# a short run. Every stage runs even when an earlier one failed; the exit status is non-zero when any
# did. Arguments are passed to both ctest runs.
#
# Build directories: $VELMORA_BUILD_DIR (default build/), and next to it <dir>-asan and <dir>-fuzz.
# VELMORA_FUZZ_SECONDS sets the length of each fuzz run (default 20; 0 skips fuzzing).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BUILD_DIR:-$root/build}
failed=()
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" "$@") || failed+=("tests")

asan_build=$build-asan
if [ ! -f "$asan_build/build.ninja" ]; then
    cmake -S "$root" -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON \
        -DVELMORA_BENCH=OFF >/dev/null
fi
if cmake --build "$asan_build" --parallel; then
    (
        cd "$asan_build"
        # shellcheck source=sanitize-env.sh
        . "$root/scripts/sanitize-env.sh"
        # The sanitizer run draws with the slow software rasteriser (see sanitize-env.sh): a shorter soak.
        export VELMORA_SOAK_FRAMES=${VELMORA_SOAK_FRAMES:-1000}
        ctest --output-on-failure --parallel "$(nproc)" "$@"
    ) || failed+=("sanitizer tests")
else
    failed+=("sanitizer build")
fi

fuzz_seconds=${VELMORA_FUZZ_SECONDS:-20}
if [ "$fuzz_seconds" -gt 0 ]; then
    VELMORA_FUZZ_BUILD_DIR=$build-fuzz "$root/fuzz/run.sh" all "$fuzz_seconds" || failed+=("fuzzing")
fi

if [ ${#failed[@]} -ne 0 ]; then
    echo "FAILED: ${failed[*]}" >&2
    exit 1
fi
