#!/usr/bin/env bash
# The Windows build under Wine against the Linux build, on the same page and in one run, as a ratio of
# passes per second (bench/pass_rate.cpp: the whole start-up, 50 warm-up passes, then PASSES timed
# passes of the real loop). Both run on one private Xvfb, pinned to the same CPU, with llvmpipe
# rasterising on the drawing thread, in alternating rounds so that a change of the machine's load
# falls on both alike. The Linux build runs on both Linux runtimes of the SDL 1.2 API: the installed
# compatibility layer and Debian's classic library (scripts/classic-sdl.sh, put first on
# LD_LIBRARY_PATH).
#
#     bench/platform_ratio.sh [ROUNDS] [PASSES] [PAGE]     (default 7 rounds of 3000 passes, page 1)
#
# Environment: VELMORA_BUILD_DIR (Linux build, default build-perf), VELMORA_WINDOWS_BUILD_DIR (default
# <Linux build>-windows; built with scripts/windows-build.sh when pass_rate.exe is missing), BENCH_CPU.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BUILD_DIR:-$root/build-perf}
win_build=${VELMORA_WINDOWS_BUILD_DIR:-$build-windows}
rounds=${1:-7} passes=${2:-3000} page=${3:-1}
cpu=${BENCH_CPU:-$(($(nproc) - 1))}

"$root/scripts/deps.sh" game test windows
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target pass_rate >/dev/null
classic=$("$root/scripts/classic-sdl.sh" "$build/classic-sdl")
"$root/scripts/windows-build.sh" "$win_build" >/dev/null

out=$(mktemp -d)
export WINEPREFIX=$out/wineprefix WINEDEBUG=-all LP_NUM_THREADS=0
trap 'wineserver -k 2>/dev/null || true; rm -rf "$out"' EXIT

cat >"$out/rounds.sh" <<SCRIPT
#!/usr/bin/env bash
set -euo pipefail
wineboot -i >/dev/null 2>&1
wineserver -w
rate() { "\$@" | tr -d "\r" | sed -n 's/ passes\/s\$//p'; }
for i in \$(seq $rounds); do
    echo "linux \$(rate taskset -c $cpu "$build/bench/pass_rate" $page $passes)"
    echo "wine \$(cd "$win_build" && rate taskset -c $cpu wine pass_rate.exe $page $passes 2>/dev/null)"
    echo "classic \$(LD_LIBRARY_PATH="$classic" rate taskset -c $cpu "$build/bench/pass_rate" $page $passes)"
done
wineserver -k || true
SCRIPT
chmod +x "$out/rounds.sh"
"$root/scripts/with-xvfb.sh" "$out/rounds.sh" >"$out/rates"

# Median and middle half of each line, and the Wine/Linux ratio per round.
awk -v page="$page" -v passes="$passes" -v rounds="$rounds" '
function sort(a, n,   i, j, t) { for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t } }
function pick(a, n, q) { return a[int(q * (n - 1) + 1.5)] }
function show(label, a, n, unit) { sort(a, n); printf "%-34s %10.3f%s   middle half %.3f to %.3f, range %.3f to %.3f\n", label, pick(a, n, 0.5), unit, pick(a, n, 0.25), pick(a, n, 0.75), a[1], a[n] }
$1 == "linux" { l[++nl] = $2 } $1 == "wine" { w[++nw] = $2 } $1 == "classic" { u[++nu] = $2 }
END {
    for (i = 1; i <= nl; i++) { r[i] = w[i] / l[i]; ru[i] = w[i] / u[i] }
    printf "Page %d, %d rounds of %d passes, one CPU, LP_NUM_THREADS=0 (passes per second)\n\n", page, rounds, passes
    show("Linux build, compatibility layer", l, nl, "")
    show("Linux build, classic SDL 1.2", u, nu, "")
    show("Windows build under Wine", w, nw, "")
    show("Wine/Linux (layer), per round", r, nl, "")
    show("Wine/Linux (classic), per round", ru, nl, "")
}' "$out/rates"
