#!/usr/bin/env bash
# The test command's performance guard: counts the instructions and library calls of a loop pass
# under callgrind on the name page and the colour page, and the system calls of a pass under strace,
# on both Linux runtimes of the SDL 1.2 API (the installed compatibility layer, and Debian's classic
# library unpacked beside the build), and fails when a pass does more than the code does today.
#
#     bench/guard.sh [BUILD_DIR]        (default build/; needs Xvfb, valgrind and strace; GUARD_KEEP=DIR
#                                        keeps the profiles, splits and system call counts there)
#     bench/guard.sh --judge DIR        only the verdict, on the splits and counts kept in DIR
#
# Instruction counts do not depend on the machine's load, so this is a check of the code, not a timed
# test: the same build gives the same own counts to the instruction, and whole passes that move by
# about 100 instructions in 1.5 million. Each page runs pass_runner twice on the virtual clock at 200
# passes per second (STEP_US 5000), for 40 and for 240 passes, and every figure is the difference per
# pass (callgrind_split): 200 passes hold four whole blink cycles and one recomputation of the
# frame-rate figure, and start-up, shader compilation and exit cancel. Start-up runs uninstrumented
# (--instr-atstart=no; pass_runner starts the instrumentation after two passes), and the eight runs go
# side by side. The system calls are counted the same way (strace -f -c over 40 and 240 passes of
# the name page, without valgrind): a pass makes the same calls every time, within +-0.05 a pass.
#
# Six checks per page and runtime, each for a kind of regression the others miss:
#   whole pass        every instruction of the process per pass, at most about 1% above today: more
#                     draws, more driver work, a present path that costs more. The compatibility
#                     layer runs with its own GL scaling off (SDL12COMPAT_OPENGL_SCALING=0, as a
#                     player may set it), so that the figure is the game's path: the scaling, which
#                     the layer does by default, is three times the pass and the runtime's own cost;
#   draws             glDrawArrays calls per pass exactly the page's quads (one draw per quad);
#   driver per draw   the driver's instructions per glDrawArrays call, at most about 3% above today:
#                     what the draws hand the driver (arrays at new addresses cost it about 875 more);
#   own code          the program's own instructions per pass, at most about 5% above today;
#   library calls     the entry points the pass calls in SDL, GL and the C and C++ runtime, with their
#                     calls per pass, exactly today's table (bench/guard_calls.txt): a glGetError after
#                     every draw, a glFinish, an extra event pump or a string made on the heap each
#                     pass cost too little to pass a ceiling, but each adds an entry point;
#   system calls      per pass, at most today's (name page only: the pages make the same calls): what
#                     an extra round trip to the X server costs lies mostly outside the process.
# Ceilings, and one exact table: a pass that gets cheaper (the window hold paying less, say) passes the
# ceilings unchanged, but a pass that stops calling an entry point changes the table, which is then
# written again on purpose (GUARD_KEEP=DIR bench/guard.sh prints the table it measured).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
short=40 long=240 step_us=5000
pages=(1 4)
declare -A name=([1]=name [4]=colour)
# The page's quads per pass, averaged over the blink phases (the figure reads "200.00").
declare -A quads=([1]=104.5 [4]=119.0)
# Ceilings by page (own code does not depend on the runtime) and by runtime and page (the whole pass,
# and the driver's cost per draw), set above the counts of today's tree (docs/PERFORMANCE.md,
# section 7), the layer with its scaling off: own code name 19,433, colour 25,227; per draw 3,497 and
# 4,080 on both runtimes; whole pass on the layer 1,477,700 and 1,684,600, on the classic library
# 1,475,350 and 1,682,300; system calls per pass 21 on the layer (2 getpid, 7 poll, 10 recvmsg,
# 2 writev) and 18 on the classic library (2 getpid, 5 poll, 1 pselect6, 8 recvmsg, 2 writev), which a
# loaded machine moves by up to about 0.2 (a reply read in two parts): one more call a pass fails.
declare -A own_ceiling=([1]=20300 [4]=26400)
declare -A draw_ceiling=([layer.1]=3600 [layer.4]=4200 [classic.1]=3600 [classic.4]=4200)
declare -A whole_ceiling=([layer.1]=1493000 [layer.4]=1702000 [classic.1]=1491000 [classic.4]=1700000)
declare -A syscall_ceiling=([layer]=21.9 [classic]=18.9)
calls_table=$root/bench/guard_calls.txt
# The runtimes measured and judged (the classic library only where the release has it).
runtimes=(layer classic)

# Prints "ok" or "FAILED" for a measured value against a limit: ceiling (le) or exact (eq).
verdict() { awk -v v="$1" -v op="$2" -v limit="$3" \
    'BEGIN { ok = op == "le" ? v <= limit : v == limit; print ok ? "ok" : "FAILED" }'; }

# The verdict on the splits (split.RUNTIME.PAGE) and system call counts (syscalls.RUNTIME: calls per
# pass and name, one a line) in a folder; prints one line per page and runtime, the details of what
# failed on standard error, and returns 1 when any check failed.
judge() {
    local out=$1 failed=0 runtime page split own whole draw_cost draws per_draw line check what value op
    local limit mark calls expected syscalls
    for runtime in "${runtimes[@]}"; do
        for page in "${pages[@]}"; do
            split=$out/split.$runtime.$page
            own= whole= draw_cost= draws=
            [ -f "$split" ] && read -r _ own _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ whole _ _ <"$split"
            # The library call lines: cost per pass, calls per pass, name.
            [ -f "$split" ] && read -r draw_cost draws < <(awk '$3 == "glDrawArrays" { print $1, $2 }' "$split") || true
            if [ -z "$own" ] || [ -z "$draw_cost" ] || [ "${whole:-0}" -le 0 ]; then
                echo "performance guard: $runtime, ${name[$page]} page: no counts" >&2
                failed=1
                continue
            fi
            per_draw=$(awk -v c="$draw_cost" -v n="$draws" 'BEGIN { printf "%.0f", c / n }')
            line="performance guard: $runtime, ${name[$page]} page:"
            for check in "whole pass|$whole|le|${whole_ceiling[$runtime.$page]}" "draws|$draws|eq|${quads[$page]}" \
                "driver per draw|$per_draw|le|${draw_ceiling[$runtime.$page]}" "own code|$own|le|${own_ceiling[$page]}"; do
                IFS='|' read -r what value op limit <<<"$check"
                mark=
                if [ "$(verdict "$value" "$op" "$limit")" != ok ]; then
                    mark=", FAILED"
                fi
                line+=" $what $value ($([ "$op" = le ] && echo ceiling || echo expected) $limit$mark);"
            done
            calls=$(sed -n '/^library calls/,$p' "$split" | awk 'NR > 1 { print $2, $3 }' | sort -k2)
            expected=$(awk -v page="${name[$page]}" '$1 == page { print $2, $3 }' "$calls_table" | sort -k2)
            if [ -n "$calls" ] && [ "$calls" = "$expected" ]; then
                line+=" library calls as expected;"
            else
                line+=" library calls, FAILED;"
                {
                    echo "performance guard: $runtime, ${name[$page]} page: library calls per pass (- expected, + measured):"
                    diff <(echo "$expected") <(echo "$calls") | grep '^[<>]' | sed 's/^</  -/; s/^>/  +/'  || true
                } >&2
            fi
            if [ "$page" = "${pages[0]}" ]; then
                syscalls=$(awk '{ n += $1 } END { if (NR) printf "%.2f", n }' "$out/syscalls.$runtime" 2>/dev/null || true)
                if [ -z "$syscalls" ]; then
                    line+=" system calls: no counts, FAILED;"
                else
                    limit=${syscall_ceiling[$runtime]}
                    mark=
                    [ "$(verdict "$syscalls" le "$limit")" = ok ] || mark=", FAILED"
                    line+=" system calls $syscalls (ceiling $limit$mark);"
                fi
            fi
            echo "${line%;}"
            if grep -q 'FAILED' <<<"$line"; then
                failed=1
                sed -n '2,$p' "$split" >&2
                if [ "$page" = "${pages[0]}" ] && [ -f "$out/syscalls.$runtime" ]; then
                    echo "system calls per pass:" >&2
                    sed 's/^/  /' "$out/syscalls.$runtime" >&2
                fi
            fi
        done
    done
    return "$failed"
}

if [ "${1:-}" = --judge ]; then
    judge "$2"
    exit
fi

build=${1:-${VELMORA_BUILD_DIR:-$root/build}}
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target pass_runner callgrind_split
# Both runtimes where the release has the classic library; the layer alone where it is gone (the
# script exits 77 and says why).
classic_status=0
classic=$("$root/scripts/classic-sdl.sh" "$build/classic-sdl") || classic_status=$?
if [ "$classic_status" -eq 77 ]; then
    echo "performance guard: only the compatibility layer is measured on this release"
    runtimes=(layer)
elif [ "$classic_status" -ne 0 ]; then
    echo "performance guard: the classic SDL 1.2 library could not be unpacked" >&2
    exit 1
fi

if [ -n "${GUARD_KEEP:-}" ]; then
    out=$(mkdir -p "$GUARD_KEEP" && cd "$GUARD_KEEP" && pwd)
else
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
fi
# The GL functions of the headers, so that the profiles can name the driver's entry points.
echo '#include <GL/gl.h>' | "${CXX:-c++}" -E -P -x c++ - | grep -oE '\<gl[A-Z][A-Za-z0-9_]*\>' | sort -u >"$out/gl-names"
pids=()
for runtime in "${runtimes[@]}"; do
    library_path=
    [ "$runtime" = classic ] && library_path=$classic${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
    scaling=
    [ "$runtime" = layer ] && scaling=SDL12COMPAT_OPENGL_SCALING=0
    for page in "${pages[@]}"; do
        for passes in "$short" "$long"; do
            run=$runtime.$page.$passes
            env ${library_path:+LD_LIBRARY_PATH="$library_path"} $scaling LP_NUM_THREADS=0 \
                PASS_RUNNER_GL_NAMES="$out/gl-names" PASS_RUNNER_GL_ADDRESSES="$out/gl.$run" \
                "$root/scripts/with-xvfb.sh" \
                valgrind --tool=callgrind --instr-atstart=no --compress-strings=no --compress-pos=no \
                --separate-callers=3 --callgrind-out-file="$out/cg.$run.%p" \
                "$build/bench/pass_runner" "$page" "$passes" "$step_us" >"$out/valgrind.$run.log" 2>&1 &
            pids+=($!)
        done
        if [ "$page" = "${pages[0]}" ]; then
            for passes in "$short" "$long"; do
                env ${library_path:+LD_LIBRARY_PATH="$library_path"} $scaling LP_NUM_THREADS=0 "$root/scripts/with-xvfb.sh" \
                    strace -f -c -o "$out/strace.$runtime.$passes" \
                    "$build/bench/pass_runner" "$page" "$passes" "$step_us" >"$out/strace.$runtime.$passes.log" 2>&1 &
                pids+=($!)
            done
        fi
    done
done
status=0
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done
if [ "$status" -ne 0 ]; then
    echo "performance guard: a callgrind or strace run failed:" >&2
    tail -n 5 "$out"/valgrind.*.log "$out"/strace.*.log >&2
    exit 1
fi

# A process that forks writes a profile for the child too; the program's own is the largest.
profile() { ls -S "$out"/cg."$1".* | head -n 1; }
# strace -c's table: "calls name" for every system call (the errors column is blank for most).
strace_calls() { awk '$1 ~ /^[0-9.]+$/ && $NF != "total" { print $4, $NF }' "$1" | sort -k2; }
for runtime in "${runtimes[@]}"; do
    for page in "${pages[@]}"; do
        "$build/bench/callgrind_split" "$(profile "$runtime.$page.$short")" "$short" \
            "$(profile "$runtime.$page.$long")" "$long" 8 "$out/gl.$runtime.$page.$short" \
            "$out/gl.$runtime.$page.$long" >"$out/split.$runtime.$page"
    done
    # Calls per pass of each system call that a pass makes (differences under 0.05 a pass are the
    # other threads' timing).
    join -1 2 -2 2 -a 2 -e 0 -o 0,1.1,2.1 <(strace_calls "$out/strace.$runtime.$short") \
        <(strace_calls "$out/strace.$runtime.$long") |
        awk -v n=$((long - short)) '{ d = ($3 - $2) / n; if (d >= 0.05 || d <= -0.05) printf "%.2f %s\n", d, $1 }' \
        >"$out/syscalls.$runtime"
done
if [ -n "${GUARD_KEEP:-}" ]; then
    echo "performance guard: the library calls measured, in the form of $calls_table:"
    for page in "${pages[@]}"; do
        sed -n '/^library calls/,$p' "$out/split.layer.$page" | awk -v page="${name[$page]}" 'NR > 1 { print page, $2, $3 }'
    done
fi
judge "$out"
