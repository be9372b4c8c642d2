#!/usr/bin/env bash
# The test command's performance guard: counts the instructions of a loop pass under callgrind on the
# name page and the colour page, on both Linux runtimes of the SDL 1.2 API (the installed
# compatibility layer, and Debian's classic library unpacked beside the build), and fails when a pass
# grows past what the code does today.
#
#     bench/guard.sh [BUILD_DIR]        (default build/; needs Xvfb and valgrind; GUARD_KEEP=DIR keeps
#                                        the profiles and splits there)
#
# Instruction counts do not depend on the machine's load, so this is a check of the code, not a timed
# test: the same build gives the same own counts to the instruction, and whole passes that move by
# about 100 instructions in 1.5 million. Each page runs pass_runner twice on the virtual clock at 200
# passes per second (STEP_US 5000), for 40 and for 240 passes, and every figure is the difference per
# pass (callgrind_split): 200 passes hold four whole blink cycles and one recomputation of the
# frame-rate figure, and start-up, shader compilation and exit cancel. Start-up runs uninstrumented
# (--instr-atstart=no; pass_runner starts the instrumentation after two passes), and the eight runs go
# side by side.
#
# Four checks per page and runtime, each for a kind of regression the others miss:
#   whole pass        every instruction of the process per pass, at most about 1% above today: more
#                     draws, more driver work, a present path that costs more. The compatibility
#                     layer runs with its own GL scaling off (SDL12COMPAT_OPENGL_SCALING=0, as a
#                     player may set it), so that the figure is the game's path: the scaling, which
#                     the layer does by default, is three times the pass and the runtime's own cost;
#   draws             glDrawArrays calls per pass exactly the page's quads (one draw per quad);
#   driver per draw   the driver's instructions per glDrawArrays call, at most about 3% above today:
#                     what the draws hand the driver (arrays at new addresses cost it about 875 more);
#   own code          the program's own instructions per pass, at most about 5% above today.
# Only ceilings: a pass that gets cheaper (the window hold paying less, say) passes unchanged.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${VELMORA_BUILD_DIR:-$root/build}}
short=40 long=240 step_us=5000
pages=(1 4)
declare -A name=([1]=name [4]=colour)
# The page's quads per pass, averaged over the blink phases (the figure reads "200.00").
declare -A quads=([1]=104.5 [4]=119.0)
# Ceilings by page (own code and the driver's cost per draw do not depend on the runtime) and by
# runtime and page (the whole pass), set above the counts of today's tree (docs/PERFORMANCE.md,
# section 7): own code name 19,366, colour 25,154; per draw 3,497 and 4,080; whole pass on the layer
# 1,478,600 and 1,685,500, on the classic library 1,476,250 and 1,683,200.
declare -A own_ceiling=([1]=20300 [4]=26400)
declare -A draw_ceiling=([1]=3600 [4]=4200)
declare -A whole_ceiling=([layer.1]=1493000 [layer.4]=1702000 [classic.1]=1491000 [classic.4]=1700000)

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target pass_runner callgrind_split
classic=$("$root/scripts/classic-sdl.sh" "$build/classic-sdl") || {
    echo "performance guard: the classic SDL 1.2 library could not be unpacked" >&2
    exit 1
}

if [ -n "${GUARD_KEEP:-}" ]; then
    out=$(mkdir -p "$GUARD_KEEP" && cd "$GUARD_KEEP" && pwd)
else
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
fi
pids=()
for runtime in layer classic; do
    library_path=
    [ "$runtime" = classic ] && library_path=$classic${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
    scaling=
    [ "$runtime" = layer ] && scaling=SDL12COMPAT_OPENGL_SCALING=0
    for page in "${pages[@]}"; do
        for passes in "$short" "$long"; do
            run=$runtime.$page.$passes
            env ${library_path:+LD_LIBRARY_PATH="$library_path"} $scaling LP_NUM_THREADS=0 "$root/scripts/with-xvfb.sh" \
                valgrind --tool=callgrind --instr-atstart=no --compress-strings=no --compress-pos=no \
                --separate-callers=3 --callgrind-out-file="$out/cg.$run.%p" \
                "$build/bench/pass_runner" "$page" "$passes" "$step_us" >"$out/valgrind.$run.log" 2>&1 &
            pids+=($!)
        done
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
profile() { ls -S "$out"/cg."$1".* | head -n 1; }
# Prints "ok" or "FAILED" for a measured value against a limit: ceiling (le) or exact (eq).
verdict() { awk -v v="$1" -v op="$2" -v limit="$3" \
    'BEGIN { ok = op == "le" ? v <= limit : v == limit; print ok ? "ok" : "FAILED" }'; }
failed=0
for runtime in layer classic; do
    for page in "${pages[@]}"; do
        split=$out/split.$runtime.$page
        "$build/bench/callgrind_split" "$(profile "$runtime.$page.$short")" "$short" \
            "$(profile "$runtime.$page.$long")" "$long" 8 >"$split"
        read -r _ own _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ whole _ _ <"$split"
        # The library call lines: cost per pass, calls per pass, name.
        read -r draw_cost draws < <(awk '$3 == "glDrawArrays" { print $1, $2 }' "$split") || true
        if [ -z "$own" ] || [ -z "${draw_cost:-}" ] || [ "${whole:-0}" -le 0 ]; then
            echo "performance guard: $runtime, ${name[$page]} page: no counts" >&2
            failed=1
            continue
        fi
        per_draw=$(awk -v c="$draw_cost" -v n="$draws" 'BEGIN { printf "%.0f", c / n }')
        line="performance guard: $runtime, ${name[$page]} page:"
        for check in "whole pass|$whole|le|${whole_ceiling[$runtime.$page]}" "draws|$draws|eq|${quads[$page]}" \
            "driver per draw|$per_draw|le|${draw_ceiling[$page]}" "own code|$own|le|${own_ceiling[$page]}"; do
            IFS='|' read -r what value op limit <<<"$check"
            mark=
            if [ "$(verdict "$value" "$op" "$limit")" != ok ]; then
                mark=", FAILED"
                failed=1
            fi
            line+=" $what $value ($([ "$op" = le ] && echo ceiling || echo expected) $limit$mark);"
        done
        echo "${line%;}"
        if grep -q 'FAILED' <<<"$line"; then
            sed -n '2,$p' "$split" >&2
        fi
    done
done
exit "$failed"
