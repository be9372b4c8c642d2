#!/usr/bin/env bash
# Builds the libFuzzer targets (the release's clang, AddressSanitizer and UndefinedBehaviorSanitizer) and runs one
# or all of them for a while, each on a private Xvfb server, starting from its committed seed corpus.
#
#     fuzz/run.sh <target>|all [seconds] [extra libFuzzer arguments...]
#
# Targets: events (needs the X server), text, images (or fuzz_events, ...). Default 20 seconds each. New inputs that widen
# coverage go to a working corpus in the build directory (fuzz-corpus/<target>), never into the
# committed seeds; a crash leaves its input in fuzz-artifacts/ there and the script fails. The line
# "Done N runs in S second(s)" of each run is the execution count reported in docs/RELIABILITY.md.
#
# Build directory: $VELMORA_FUZZ_BUILD_DIR (default build-fuzz/ in the source root).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_FUZZ_BUILD_DIR:-$root/build-fuzz}
what=${1:-all}
what=${what#fuzz_}
seconds=${2:-20}
shift $(( $# < 2 ? $# : 2 ))

if [ ! -f "$build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVELMORA_FUZZ=ON -DBUILD_TESTING=OFF -DVELMORA_BENCH=OFF
fi

case "$what" in
all) targets=(events text images) ;;
events | text | images) targets=("$what") ;;
*) echo "usage: $0 events|text|images|all [seconds] [libFuzzer arguments...]" >&2; exit 2 ;;
esac
cmake --build "$build" --parallel --target "${targets[@]/#/fuzz_}"

# Third-party leaks only (see the file); the default fast unwinder is enough for the one in libdbus,
# whose own frame comes first. llvmpipe rasterises on the calling thread, so runs stay comparable.
export LSAN_OPTIONS=suppressions=$root/scripts/sanitize-suppressions.txt:print_suppressions=0
export ASAN_OPTIONS=allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LP_NUM_THREADS=0

status=0
for target in "${targets[@]}"; do
    corpus=$build/fuzz-corpus/$target
    artifacts=$build/fuzz-artifacts/$target/
    mkdir -p "$corpus" "$artifacts"
    # The event target leaves SDL's event pool and the GL driver's caches a little larger after most
    # inputs, which would make libFuzzer run a leak check after each one (90% of the time); its leaks
    # are checked once, when the process ends.
    leaks=1
    case "$target" in
    events) max_len=1024 leaks=0 ;;
    text) max_len=2048 ;;
    images) max_len=8192 ;;
    esac
    echo "== fuzz_$target for $seconds s" >&2
    if ! "$root/scripts/with-xvfb.sh" "$build/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" \
        -timeout=10 -rss_limit_mb=4096 -detect_leaks=$leaks -print_final_stats=1 -artifact_prefix="$artifacts" "$@" \
        "$corpus" "$root/fuzz/corpus/$target" 2> >(grep -v '^#[0-9]' >&2); then
        echo "fuzz_$target failed: see $artifacts" >&2
        status=1
    fi
done
exit $status
