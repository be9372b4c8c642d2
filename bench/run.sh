#!/usr/bin/env bash
# Builds and runs every performance measurement and prints the tables of docs/PERFORMANCE.md:
#   1. frame cost per setup page: bare pass, the floor (the page's GL calls replayed from two fixed
#      arrays), the floor with the event poll, the moving replay (each call's own arrays), the program's
#      pass (frame_bench), pinned,
#      two series; the same passes counted in instructions (callgrind), which load does not move;
#   2. the program's own instructions per pass, split by part (callgrind on pass_runner);
#   3. heap allocations per steady-state pass (the test test_alloc_steady);
#   4. start-up to the first frame and peak resident memory against a bare SDL GL program (startup_bench);
#   5. what a player gets: llvmpipe's default threads, unpinned, at 400x240 and 1920x1080 (frame rate and
#      CPU use per pass), and start-up with a warm and a cold shader cache against the plain bare window
#      and against one that starts joysticks and draws one textured quad;
#   6. the Windows build under Wine against this build on both Linux runtimes, same page, one run
#      (bench/platform_ratio.sh; only with BENCH_RUNTIME=layer, as it runs both itself).
#
#     bench/run.sh [--quick]
#
# Parts 1 to 5 run on one runtime of the SDL 1.2 API, chosen by BENCH_RUNTIME: "layer" (default) the
# installed compatibility layer over SDL2, "classic" Debian's classic SDL 1.2.15 library, unpacked
# into the build tree by scripts/classic-sdl.sh and put first on LD_LIBRARY_PATH. Run it once for each;
# two runs side by side need different BENCH_CPU values.
#
# Environment: VELMORA_BUILD_DIR (default build-perf), LP_NUM_THREADS (default 0 for parts 1 to 4:
# llvmpipe rasterises on the drawing thread; part 5 always runs with it unset), BENCH_CPU (default the
# last CPU: frame_bench and its X server share it, so that each swap's hand-over to the server does not
# wait for another CPU to wake), BENCH_JOBS (callgrind runs at a time, default 6). Everything runs on
# private Xvfb servers. The load average is printed with each part: timings move with the machine's
# load, instruction counts do not. --quick runs shorter series (for a check that it all works, not for
# figures).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BUILD_DIR:-$root/build-perf}
export LP_NUM_THREADS=${LP_NUM_THREADS:-0}
cpu=${BENCH_CPU:-$(($(nproc) - 1))}
jobs=${BENCH_JOBS:-6}
runtime=${BENCH_RUNTIME:-layer}
xvfb=$root/scripts/with-xvfb.sh

rounds=40 player_rounds=20 seconds=0.1 starts=60 player_starts=40 short=100 long=600 series=2
if [ "${1:-}" = "--quick" ]; then
    rounds=3 player_rounds=2 seconds=0.2 starts=5 player_starts=3 short=20 long=520 series=1
fi

load() { echo "(load average: $(cut -d' ' -f1-3 /proc/loadavg))"; }
# Starts a command in the background once fewer than $jobs are running.
limited() {
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    "$@" &
}

"$root/scripts/deps.sh" game test
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target velmora bare_window first_swap_shim startup_bench quad_recorder frame_bench \
    pass_runner callgrind_split >/dev/null
# The test links the test support and waits for every test preload; a broken one must not stop the rest.
alloc_built=yes
cmake --build "$build" --target test_alloc_steady >"$build/alloc-build.log" 2>&1 || alloc_built=no

case $runtime in
layer) ;;
classic) export LD_LIBRARY_PATH=$("$root/scripts/classic-sdl.sh" "$build/classic-sdl")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} ;;
*) echo "BENCH_RUNTIME is layer or classic" >&2; exit 1 ;;
esac

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'); LP_NUM_THREADS=$LP_NUM_THREADS"
echo "SDL 1.2 runtime: $runtime${LD_LIBRARY_PATH:+ (LD_LIBRARY_PATH=$LD_LIBRARY_PATH)}"
echo

# 1. Frame cost.
echo "## 1. Frame cost (frame_bench, pinned with its X server to CPU $cpu)"
echo
for run in $(seq "$series"); do
    echo "Series $run of $series $(load)"
    echo
    taskset -c "$cpu" "$xvfb" "$build/bench/frame_bench" --rounds="$rounds" --seconds="$seconds" 2>/dev/null
    echo
done

# Every count below: two run lengths, the difference per pass, each run on its own X server. Start-up
# runs uninstrumented (the programs start the instrumentation after two passes).
echo "Counting instructions per pass with callgrind $(load)"
echo
pages=(intro name character birthday colour)
count_run() {
    local name=$1
    shift
    "$xvfb" valgrind --tool=callgrind --instr-atstart=no --compress-strings=no --compress-pos=no \
        --separate-callers=3 --callgrind-out-file="$out/cg.$name.%p" "$@" >"$out/valgrind.$name.log" 2>&1
}
for page in 0 1 2 3 4; do
    for passes in "$short" "$long"; do
        limited count_run "program.$page.$passes" "$build/bench/pass_runner" "$page" "$passes"
        limited count_run "floor.$page.$passes" "$build/bench/frame_bench" --count="$page,$passes,f"
        limited count_run "moving.$page.$passes" "$build/bench/frame_bench" --count="$page,$passes,b"
    done
done
wait
# A process that forks writes a profile for the child too; the program's own is the largest.
profile() { ls -S "$out"/cg."$1".* | head -n 1; }
split() { "$build/bench/callgrind_split" "$(profile "$1.$2.$short")" "$short" "$(profile "$1.$2.$long")" "$long" "$3"; }
whole() { split "$1" "$2" 0 | head -n 1 | sed 's/.* all \([0-9-]*\).*/\1/'; }

echo "Instructions per pass, the whole process (libraries included), on the same virtual clock"
echo
echo "| page      | f: floor  | b: moving | c: program | c/f (as rates: f/c) | c/b (b/c) | f/b (b/f) |"
echo "|-----------|-----------|-----------|------------|---------------------|-----------|-----------|"
for page in 0 1 2 3 4; do
    f=$(whole floor $page) b=$(whole moving $page) c=$(whole program $page)
    awk -v n="${pages[$page]}" -v f="$f" -v b="$b" -v c="$c" \
        'BEGIN { printf "| %-9s | %9d | %9d | %10d | %19.4f | %9.4f | %9.4f |\n", n, f, b, c, f / c, b / c, b / f }'
done
echo
echo "A pass that takes more instructions is slower: the rate ratio c/f is the inverse of the counts' ratio."
echo

echo "## 2. Own instructions per loop pass (callgrind, passes $short and $long, difference per pass)"
echo
echo "| page      | input_poll | form_draw | text_draw/text_width | (formatting) | rest | total own | quads | texts | whole process | target < 150000 |"
echo "|-----------|------------|-----------|----------------------|--------------|------|-----------|-------|-------|---------------|-----------------|"
for page in 0 1 2 3 4; do
    split program $page 40 >"$out/split.$page"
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
echo "Own functions by self cost per pass, then the library calls the pass makes, colour page (the largest):"
tail -n +2 "$out/split.4"
echo
echo "The same for the name page:"
tail -n +2 "$out/split.1"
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
echo "## 4. Start-up and memory (startup_bench) $(load)"
echo
"$xvfb" "$build/bench/startup_bench" "$starts" 1000
echo

# 5. What a player gets: nothing fixed but what the program itself sets.
echo "## 5. Player settings: llvmpipe's default threads, unpinned"
echo
echo "400x240 $(load)"
echo
env -u LP_NUM_THREADS "$xvfb" "$build/bench/frame_bench" --rounds="$player_rounds" --seconds="$seconds" 2>/dev/null
echo
echo "1920x1080 $(load)"
echo
env -u LP_NUM_THREADS XVFB_SCREEN=1920x1080x24 "$xvfb" "$build/bench/frame_bench" --rounds="$player_rounds" \
    --seconds="$seconds" --size=1920x1080 2>/dev/null
echo
echo "Start-up $(load)"
echo
env -u LP_NUM_THREADS "$xvfb" "$build/bench/startup_bench" --player "$player_starts"
echo

# 6. Both platforms.
if [ "$runtime" != layer ]; then
    echo "Done $(load)"
    exit 0
fi
echo "## 6. Windows build under Wine against this build"
echo
echo "$(load)"
echo
if [ "${1:-}" = "--quick" ]; then
    VELMORA_BUILD_DIR=$build BENCH_CPU=$cpu "$root/bench/platform_ratio.sh" 1 500
else
    VELMORA_BUILD_DIR=$build BENCH_CPU=$cpu "$root/bench/platform_ratio.sh"
fi
echo
echo "Done $(load)"
