#!/usr/bin/env bash
# Builds and runs every performance measurement and prints the tables of docs/PERFORMANCE.md:
#   1. frame cost per setup page: bare pass, replayed quads, the program's pass (frame_bench);
#   2. the program's own instructions per pass, split by part (callgrind on pass_runner);
#   3. heap allocations per steady-state pass (the test test_alloc_steady);
#   4. start-up to the first frame and peak resident memory against a bare SDL GL program (startup_bench).
#
#     bench/run.sh [--quick]
#
# Environment: VELMORA_BUILD_DIR (default build-perf), LP_NUM_THREADS (default 0: llvmpipe rasterises
# on the drawing thread), BENCH_CPU (default the last CPU: frame_bench and its X server share it, so that
# each swap's hand-over to the server does not wait for another CPU to wake). Everything runs on private
# Xvfb servers. --quick runs shorter series (for a check that it all works, not for figures).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BUILD_DIR:-$root/build-perf}
export LP_NUM_THREADS=${LP_NUM_THREADS:-0}
cpu=${BENCH_CPU:-$(($(nproc) - 1))}
xvfb=$root/scripts/with-xvfb.sh

rounds=40 seconds=0.1 starts=60 short=100 long=600
if [ "${1:-}" = "--quick" ]; then
    rounds=3 seconds=0.2 starts=5 short=20 long=70
fi

"$root/scripts/deps.sh" game test
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target velmora bare_window first_swap_shim startup_bench quad_recorder frame_bench \
    pass_runner callgrind_split >/dev/null
# The test links the test support and waits for every test preload; a broken one must not stop the rest.
alloc_built=yes
cmake --build "$build" --target test_alloc_steady >"$build/alloc-build.log" 2>&1 || alloc_built=no

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'); LP_NUM_THREADS=$LP_NUM_THREADS"
echo

# 1. Frame cost.
echo "## 1. Frame cost (frame_bench, pinned with its X server to CPU $cpu)"
echo
taskset -c "$cpu" "$xvfb" "$build/bench/frame_bench" --rounds="$rounds" --seconds="$seconds" 2>/dev/null
echo

# 2. Instructions per pass: two run lengths per page, all at once, each on its own X server.
echo "## 2. Own instructions per loop pass (callgrind, passes $short and $long, difference per pass)"
echo
pages=(intro name character birthday colour)
for page in 0 1 2 3 4; do
    for passes in "$short" "$long"; do
        "$xvfb" valgrind --tool=callgrind --compress-strings=no --compress-pos=no --separate-callers=3 \
            --callgrind-out-file="$out/cg.$page.$passes.%p" "$build/bench/pass_runner" "$page" "$passes" \
            >"$out/valgrind.$page.$passes.log" 2>&1 &
    done
done
wait
# A process that forks writes a profile for the child too; the program's own is the largest.
profile() { ls -S "$out"/cg."$1"."$2".* | head -n 1; }
echo "| page      | input_poll | form_draw | text_draw/text_width | (formatting) | rest | total own | quads | texts | whole process | target < 150000 |"
echo "|-----------|------------|-----------|----------------------|--------------|------|-----------|-------|-------|---------------|-----------------|"
for page in 0 1 2 3 4; do
    "$build/bench/callgrind_split" "$(profile $page "$short")" "$short" "$(profile $page "$long")" "$long" 40 \
        >"$out/split.$page"
    read -r _ total _ poll _ form _ text _ rest _ quads _ texts _ format _ all _ _ <"$out/split.$page"
    verdict=met
    [ "$total" -lt 150000 ] || verdict=MISSED
    printf "| %-9s | %10s | %9s | %20s | %12s | %4s | %9s | %5s | %5s | %13s | %-15s |\n" "${pages[$page]}" "$poll" \
        "$form" "$text" "$format" "$rest" "$total" "$quads" "$texts" "$all" "$verdict"
done
echo
echo "(formatting): the part of text_draw/text_width spent in vsnprintf; quads: texture_draw calls;"
echo "texts: text_draw and text_width calls; whole process: every instruction per pass, libraries included."
echo
echo "Own functions by self cost per pass, colour page (the largest):"
tail -n +2 "$out/split.4"
echo

# 3. Allocations per steady-state pass.
echo "## 3. Heap allocations per steady-state pass (test_alloc_steady)"
echo
if [ "$alloc_built" = no ]; then
    echo "test_alloc_steady: NOT BUILT (see $build/alloc-build.log)"
else
    if "$xvfb" "$build/test_alloc_steady" >"$out/alloc.log" 2>&1; then alloc=passed; else alloc=FAILED; fi
    grep -E '^\[ [a-z]+ +\]' "$out/alloc.log" || true
    echo "test_alloc_steady: $alloc"
fi
echo

# 4. Start-up and memory.
echo "## 4. Start-up and memory (startup_bench)"
echo
"$xvfb" "$build/bench/startup_bench" "$starts" 1000
