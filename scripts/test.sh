#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite in stages:
#   tests            the GoogleTest programs with CTest, each on an Xvfb server of its own;
#   sanitizer tests  the same suite built with AddressSanitizer, UndefinedBehaviorSanitizer and
#                    LeakSanitizer (build directory <dir>-asan);
#   fuzzing          each libFuzzer target for a short run (build directory <dir>-fuzz);
#   package          the Debian package (build directory <dir>-package), unpacked and checked;
#   windows          the Windows build under Wine (build directory <dir>-windows);
#   performance guard  the program's own instructions per pass under callgrind against a ceiling
#                    (bench/guard.sh, in <dir>);
#   fresh            the README's commands, stages of this command and the package on fresh
#                    Debian 12, Debian 13 and unstable trees (scripts/fresh.sh, in <dir>-fresh;
#                    needs root and the network);
#   architectures    the build, the test suite and the package cross-built for Debian's big-endian
#                    s390x (run under qemu-user) and 32-bit i386 in fresh trees
#                    (scripts/architectures.sh, in <dir>-architectures; needs root and the network);
#   sdl3             the runtime's tests on the SDL2 layer over SDL3, the walks and the Wayland tests on
#                    SDL's Wayland driver under headless sway, and the walks, the error box and the
#                    hold through Xwayland under weston, in a fresh Debian 13 tree (scripts/sdl3.sh, in
#                    <dir>-sdl3; needs root and the network).
# Each stage first installs the packages it needs (scripts/deps.sh, nothing when all are there). A
# stage name in VELMORA_STAGES that is no stage is refused with the list of stages.
# Every stage runs even when an earlier one failed. Each stage's whole output goes to a log file in its
# build directory (stage-<name>.log); the terminal gets one line when a stage starts and one when it
# ends, with its time, and for a stage that failed the lines of its log that name the cause and the
# log's last lines. The command ends with each stage's result and time and one line that sums them up
# ("stages: N passed, M failed"); the exit status is non-zero when any failed. Arguments are passed to
# both ctest runs.
#
# Build directories: $VELMORA_BUILD_DIR (default build/), and next to it <dir>-asan, <dir>-fuzz,
# <dir>-package, <dir>-windows, <dir>-fresh, <dir>-architectures and <dir>-sdl3.
# VELMORA_FUZZ_SECONDS sets the length of each fuzz run (default 20; 0 skips fuzzing).
# VELMORA_STAGES, a space-separated list of stage names with hyphens for spaces (e.g. "tests
# performance-guard fresh"), runs only those.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BUILD_DIR:-$root/build}
ctest_args=("$@")
start_time=$SECONDS

# The stages, in the order they run, with the scripts/deps.sh groups each needs.
all_stages=(tests sanitizer-tests fuzzing package windows performance-guard fresh architectures sdl3)
declare -A stage_groups=(
    [tests]=test [sanitizer-tests]=test [fuzzing]=test [package]="test package" [windows]="test windows"
    [performance-guard]=test [fresh]=test [architectures]=test [sdl3]=test
)
for wanted in ${VELMORA_STAGES:-}; do
    if [ -z "${stage_groups[$wanted]:-}" ]; then
        echo "test.sh: '$wanted' in VELMORA_STAGES is no stage; the stages are: ${all_stages[*]}" >&2
        exit 2
    fi
done

# shellcheck source=scripts/owner.sh
. "$root/scripts/owner.sh"
if [ "$(id -u)" -eq 0 ] && [ "$(stat -c %u "$root")" -ne 0 ]; then
    "$root/scripts/deps.sh" game test package windows || exit 1
    refuse_root_in_users_checkout "$root" scripts/test.sh "game test package windows"
fi

mkdir -p "$build"
names=()
results=()
times=()

duration() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

# Runs one stage (a function or command) with its output in DIR/stage-SLUG.log and records its result
# and time; a failed stage does not stop the rest.
#     stage NAME DIR COMMAND...
stage() {
    local name=$1 dir=$2
    shift 2
    local slug=${name// /-}
    if [ -n "${VELMORA_STAGES:-}" ] && [[ " $VELMORA_STAGES " != *" $slug "* ]]; then
        return
    fi
    mkdir -p "$dir"
    local log=$dir/stage-$slug.log
    local began=$SECONDS
    echo "=== stage: $name (log: $log)"
    # Outside any condition, so that "set -e" inside the stage's subshell takes effect. Each stage
    # first installs what it needs (nothing when all is there), so that a stage run alone on a fresh
    # system has its packages and no more.
    # shellcheck disable=SC2086
    (set -e; "$root/scripts/deps.sh" ${stage_groups[$slug]}; "$@") >"$log" 2>&1 </dev/null
    local status=$?
    local took=$((SECONDS - began))
    names+=("$name")
    times+=("$(duration "$took")")
    if [ "$status" -eq 0 ]; then
        results+=(passed)
        echo "    $name: passed in $(duration "$took")"
        # What a passing stage left out, and why (lines "note: ..." of its log).
        grep '^note: ' "$log" | sed 's/^/    /' || true
    else
        results+=(FAILED)
        echo "    $name: FAILED (status $status) after $(duration "$took"); the lines that name the cause:"
        "$root/scripts/cause-lines.sh" "$log" | sed 's/^/    | /'
        echo "    the end of $log:"
        tail -n 40 "$log" | sed 's/^/    | /'
    fi
}

stage_tests() {
    "$root/scripts/build.sh" -DBUILD_TESTING=ON
    cd "$build"
    ctest --output-on-failure --no-tests=error --parallel "$(nproc)" "${ctest_args[@]}"
    skipped_classic "$build"
}

# Says so when the tests on the classic SDL 1.2 library were skipped (a release without it).
skipped_classic() {
    if [ -f "$1/classic-sdl/.absent" ]; then
        echo "note: $(cat "$1/classic-sdl/.absent")"
    fi
}

stage_sanitizer() {
    local asan_build=$build-asan
    # Line tables only (-g1): a sanitizer's report names every frame's function, file and line with
    # them, inlined frames too; the full debug information (types, variables) serves a debugger only,
    # and makes this build a fifth slower on two cores and twice the size on disk.
    if [ ! -f "$asan_build/build.ninja" ]; then
        cmake -S "$root" -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON \
            -DVELMORA_BENCH=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
    fi
    cmake --build "$asan_build" --parallel
    cd "$asan_build"
    # shellcheck source=sanitize-env.sh
    . "$root/scripts/sanitize-env.sh"
    # The sanitizer run draws with the slow software rasteriser (see sanitize-env.sh): a shorter soak.
    export VELMORA_SOAK_FRAMES=${VELMORA_SOAK_FRAMES:-1000}
    ctest --output-on-failure --parallel "$(nproc)" "${ctest_args[@]}"
    skipped_classic "$asan_build"
}

stage_fuzzing() {
    local fuzz_seconds=${VELMORA_FUZZ_SECONDS:-20}
    [ "$fuzz_seconds" -gt 0 ] || { echo "fuzzing skipped (VELMORA_FUZZ_SECONDS=0)" >&2; return 0; }
    VELMORA_FUZZ_BUILD_DIR=$build-fuzz "$root/fuzz/run.sh" all "$fuzz_seconds"
}

# Configures the test build with the tests on when it is missing or was made for playing (tests off,
# as scripts/run.sh makes it), for the stages that build single test targets into it.
configure_tests() {
    if ! grep -q '^BUILD_TESTING:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
    fi
}

# The Debian package as a user gets it: built, unpacked, validated, and its program started from
# the unpacked tree; then the program as cmake --install lays it out. The package is built a second
# time from scratch in <dir>-package-again, and the two must be the same bytes.
stage_package() {
    local deb again unpacked size
    deb=$(VELMORA_PACKAGE_BUILD_DIR=$build-package "$root/scripts/package.sh" | tail -n 1)
    rm -rf "$build-package-again"
    again=$(VELMORA_PACKAGE_BUILD_DIR=$build-package-again "$root/scripts/package.sh" | tail -n 1)
    if ! cmp "$deb" "$again"; then
        echo "package: two builds of the same source differ:" >&2
        diff <(dpkg-deb -I "$deb"; dpkg-deb -c "$deb") <(dpkg-deb -I "$again"; dpkg-deb -c "$again") >&2 || true
        return 1
    fi
    unpacked=$(mktemp -d)
    trap "rm -rf '$unpacked'" EXIT
    dpkg-deb -x "$deb" "$unpacked"
    desktop-file-validate "$unpacked"/usr/share/applications/*.desktop
    appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml
    for size in 16 32 48 64 128 256; do
        file "$unpacked"/usr/share/icons/hicolor/${size}x$size/apps/*.png | grep -q "PNG image data, $size x $size,"
    done
    # Nothing at all, not even a pedantic or informational tag (a .comment section is one).
    echo "lintian:" >&2
    lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" >&2
    # What cmake --install below lays out, built here so that a build failure shows as the cause.
    configure_tests
    cmake --build "$build" --target test_installed velmora desktop_files
    VELMORA_INSTALLED_ROOT=$unpacked "$root/scripts/with-xvfb.sh" "$build/test_installed"
    # The same from source: cmake --install of the test build, under a staging root.
    DESTDIR=$unpacked/source cmake --install "$build" --prefix /usr
    VELMORA_INSTALLED_ROOT=$unpacked/source "$root/scripts/with-xvfb.sh" "$build/test_installed"
}

# The Windows build under Wine (build directory <dir>-windows): its test programs, then the
# end-to-end tests on velmora.exe as unpacked from the players' zip.
stage_windows() {
    local win_build=$build-windows
    "$root/scripts/package-windows.sh" "$win_build"
    # The zip needs the program only; the test programs and the scripted pads are built here.
    "$root/scripts/windows-build.sh" "$win_build"
    "$root/scripts/build.sh"
    export WINEPREFIX=$win_build/wineprefix WINEDEBUG=-all
    trap 'wineserver -k 2>/dev/null || true' EXIT
    rm -rf "$WINEPREFIX"
    wineboot -i
    wineserver -w
    # One X server for the test programs: a prefix's processes share Wine's desktop process.
    (cd "$win_build" && "$root/scripts/with-xvfb.sh" ctest --output-on-failure --parallel 6 "${ctest_args[@]}")
    wineserver -k 2>/dev/null || true
    wineserver -w
    local unpacked
    unpacked=$(mktemp -d)
    unzip -q "$win_build"/velmora-*-windows-x86_64.zip -d "$unpacked"
    local program
    program=$(echo "$unpacked"/*/velmora.exe)
    # The PE time stamp is the source's time, not the build's (reproducible builds).
    local stamp
    stamp=$(objdump -p "$program" | sed -n 's/^Time\/Date[[:space:]]*//p' | head -n 1)
    if [ "$(date -d "$stamp" +%s)" != "$("$root/scripts/source-date.sh")" ]; then
        echo "windows: velmora.exe's PE time stamp ($stamp) is not the source's time" >&2
        return 1
    fi
    VELMORA_WINDOWS_BUILD_DIR=$win_build VELMORA_WINDOWS_PROGRAM=$program \
        "$root/scripts/with-xvfb.sh" "$build/test_serial_wine"
    # The resources of the zip's program, read as Windows reads them (a Windows path: Z: is the root).
    (cd "$win_build" && VELMORA_WINDOWS_PROGRAM="Z:${program//\//\\}" "$root/scripts/with-xvfb.sh" \
        wine test_win32_resources.exe)
    wineserver -k 2>/dev/null || true
    rm -rf "$unpacked"
}

# The fresh systems: the checker program comes from the test build.
stage_fresh() {
    "$root/tests/scripts/test_tree_lib.sh"
    configure_tests
    cmake --build "$build" --target test_fresh egl_probe
    "$root/scripts/with-xvfb.sh" "$root/scripts/fresh.sh" "$build-fresh" "$build/test_fresh" "$build/egl_probe"
}

stage_architectures() {
    "$root/scripts/architectures.sh" "$build-architectures"
}

stage "tests" "$build" stage_tests
stage "sanitizer tests" "$build-asan" stage_sanitizer
stage "fuzzing" "$build-fuzz" stage_fuzzing
stage "package" "$build-package" stage_package
stage "windows" "$build-windows" stage_windows
stage "performance guard" "$build" "$root/bench/guard.sh" "$build"
stage "fresh" "$build-fresh" stage_fresh
stage "architectures" "$build-architectures" stage_architectures
stage "sdl3" "$build-sdl3" "$root/scripts/sdl3.sh" "$build-sdl3"

passed=0
failed=0
echo
for i in "${!names[@]}"; do
    echo "${names[$i]}: ${results[$i]} (${times[$i]})"
    if [ "${results[$i]}" = passed ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "total time: $(duration $((SECONDS - start_time)))"
echo "stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
