#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite in stages:
#   tests            the GoogleTest programs with CTest, each on an Xvfb server of its own;
#   sanitizer tests  the same suite built with AddressSanitizer, UndefinedBehaviorSanitizer and
#                    LeakSanitizer (build directory <dir>-asan);
#   fuzzing          each libFuzzer target for a short run (build directory <dir>-fuzz);
#   performance guard  the program's own instructions per pass under callgrind against a ceiling
#                    (bench/guard.sh, in <dir>).
# Every stage runs even when an earlier one failed. The command ends with each stage's result and one
# line that sums them up ("stages: N passed, M failed"); the exit status is non-zero when any failed.
# Arguments are passed to both ctest runs.
#
# Build directories: $VELMORA_BUILD_DIR (default build/), and next to it <dir>-asan and <dir>-fuzz.
# VELMORA_FUZZ_SECONDS sets the length of each fuzz run (default 20; 0 skips fuzzing).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BUILD_DIR:-$root/build}
ctest_args=("$@")

"$root/scripts/deps.sh" game test package windows || { echo "stages: 0 passed, 1 failed (installing packages)"; exit 1; }

names=()
results=()
# Runs one stage (a function or command) and records its result; a failed stage does not stop the rest.
stage() {
    local name=$1
    shift
    echo "=== stage: $name" >&2
    # Outside any condition, so that "set -e" inside the stage's subshell takes effect.
    (set -e; "$@")
    local status=$?
    names+=("$name")
    if [ "$status" -eq 0 ]; then results+=(passed); else results+=(FAILED); fi
}

stage_tests() {
    "$root/scripts/build.sh"
    cd "$build"
    ctest --output-on-failure --parallel "$(nproc)" "${ctest_args[@]}"
}

stage_sanitizer() {
    local asan_build=$build-asan
    if [ ! -f "$asan_build/build.ninja" ]; then
        cmake -S "$root" -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON \
            -DVELMORA_BENCH=OFF >/dev/null
    fi
    cmake --build "$asan_build" --parallel
    cd "$asan_build"
    # shellcheck source=sanitize-env.sh
    . "$root/scripts/sanitize-env.sh"
    # The sanitizer run draws with the slow software rasteriser (see sanitize-env.sh): a shorter soak.
    export VELMORA_SOAK_FRAMES=${VELMORA_SOAK_FRAMES:-1000}
    ctest --output-on-failure --parallel "$(nproc)" "${ctest_args[@]}"
}

stage_fuzzing() {
    local fuzz_seconds=${VELMORA_FUZZ_SECONDS:-20}
    [ "$fuzz_seconds" -gt 0 ] || { echo "fuzzing skipped (VELMORA_FUZZ_SECONDS=0)" >&2; return 0; }
    VELMORA_FUZZ_BUILD_DIR=$build-fuzz "$root/fuzz/run.sh" all "$fuzz_seconds"
}

stage "tests" stage_tests
stage "sanitizer tests" stage_sanitizer
stage "fuzzing" stage_fuzzing
stage "performance guard" "$root/bench/guard.sh" "$build"

passed=0
failed=0
echo
for i in "${!names[@]}"; do
    echo "${names[$i]}: ${results[$i]}"
    if [ "${results[$i]}" = passed ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
