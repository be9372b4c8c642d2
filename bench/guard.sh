#!/usr/bin/env bash
# The test command's performance guard: counts the program's own instructions per loop pass under
# callgrind on the name page and the colour page, and fails when a count exceeds its ceiling.
#
#     bench/guard.sh [BUILD_DIR]        (default build/; needs Xvfb and valgrind)
#
# Instruction counts do not depend on the machine's load, so this is a check of the code, not a timed
# test: the same build gives the same counts to the instruction. Each page runs pass_runner twice on
# the virtual clock at 200 passes per second (STEP_US 5000), for 40 and for 240 passes, and the figure
# is the difference per pass (callgrind_split): 200 passes hold four whole blink cycles and one
# recomputation of the frame-rate figure, and start-up, shader compilation and exit cancel. Start-up
# runs uninstrumented (--instr-atstart=no; pass_runner starts the instrumentation after two passes),
# which keeps the four runs, made side by side, well under a minute.
#
# The ceilings are about 30% above the counts of the tree when the guard was set up (name 19,446,
# colour 25,248): a change that makes a pass's own work a third larger fails, noise cannot.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${VELMORA_BUILD_DIR:-$root/build}}
pages=(1 4)
names=(name colour)
ceilings=(25500 33000)
short=40 long=240 step_us=5000

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target pass_runner callgrind_split >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
pids=()
for page in "${pages[@]}"; do
    for passes in "$short" "$long"; do
        LP_NUM_THREADS=0 "$root/scripts/with-xvfb.sh" valgrind --tool=callgrind --instr-atstart=no \
            --compress-strings=no --compress-pos=no --separate-callers=3 \
            --callgrind-out-file="$out/cg.$page.$passes.%p" "$build/bench/pass_runner" "$page" "$passes" "$step_us" \
            >"$out/valgrind.$page.$passes.log" 2>&1 &
        pids+=($!)
    done
done
status=0
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done
if [ "$status" -ne 0 ]; then
    echo "performance guard: a callgrind run failed:" >&2
    tail -n 5 "$out"/valgrind.*.log >&2
    exit 1
fi

# A process that forks writes a profile for the child too; the program's own is the largest.
profile() { ls -S "$out"/cg."$1"."$2".* | head -n 1; }
failed=0
for i in "${!pages[@]}"; do
    page=${pages[$i]}
    "$build/bench/callgrind_split" "$(profile "$page" "$short")" "$short" "$(profile "$page" "$long")" "$long" 8 \
        >"$out/split.$page"
    read -r _ total _ <"$out/split.$page"
    if [ -z "$total" ] || [ "$total" -le 0 ]; then
        echo "performance guard: no count for the ${names[$i]} page" >&2
        failed=1
    elif [ "$total" -gt "${ceilings[$i]}" ]; then
        echo "performance guard: ${names[$i]} page: $total own instructions per pass, ceiling ${ceilings[$i]}" >&2
        sed -n '2,$p' "$out/split.$page" >&2
        failed=1
    else
        echo "performance guard: ${names[$i]} page: $total own instructions per pass (ceiling ${ceilings[$i]})"
    fi
done
exit "$failed"
