#!/usr/bin/env bash
# The README's commands and the Debian package on fresh Debian 12 systems: minimal trees made with
# mmdebstrap that hold nothing but apt (scripts/tree-lib.sh), entered with chroot, with a window on the
# X server of $DISPLAY (run it under scripts/with-xvfb.sh).
#
#     scripts/fresh.sh WORK_DIR TEST_PROGRAM
#
# In a first tree, with this source tree copied in:
#   1. scripts/run.sh as the README says: it installs what the game needs, builds it and starts it;
#      TEST_PROGRAM (test_fresh) checks that the window shows the intro page, takes keys and ends
#      with status 0 on Alt+F4;
#   2. scripts/deps.sh for the other groups, then a build of every target with the tests on, so that
#      a header the build includes without a package that brings it fails here;
#   3. scripts/package.sh, which builds the .deb.
# In a second tree: apt-get install of that .deb and nothing else; the menu entry's Exec started as a
# player would (uid 1000, Debian's user PATH, a clean environment) must show the intro page, take keys
# and quit with 0; apt-get purge must leave none of the package's files.
#
# Needs root (chroot and bind mounts); CI runs as root, else it asks sudo. Caches, kept between runs
# in $VELMORA_FRESH_CACHE (default /var/cache/velmora-fresh), one run at a time: the base trees (made
# again after 7 days) and the packages apt downloads (apt checks each against the archive's signed
# lists before use).
# VELMORA_FRESH_KEEP=1 keeps the trees after the run (their mounts are always undone).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 2 ] || { echo "usage: $0 WORK_DIR TEST_PROGRAM" >&2; exit 2; }
if [ "$(id -u)" -ne 0 ]; then
    exec sudo --preserve-env=DISPLAY,VELMORA_FRESH_CACHE,VELMORA_FRESH_KEEP "$0" "$@"
fi
checker=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
[ -n "${DISPLAY:-}" ] || { echo "fresh: no DISPLAY: run under scripts/with-xvfb.sh" >&2; exit 1; }
display_number=${DISPLAY#:}
display_number=${display_number%%.*}
[ -S "/tmp/.X11-unix/X$display_number" ] || { echo "fresh: $DISPLAY has no socket in /tmp/.X11-unix" >&2; exit 1; }

# shellcheck source=scripts/tree-lib.sh
. "$root/scripts/tree-lib.sh"
TREE_KEEP=${VELMORA_FRESH_KEEP:-0}
tree_setup "${VELMORA_FRESH_CACHE:-/var/cache/velmora-fresh}" "$1"
work=$tree_work
step() { tree_step "fresh: $*"; }
base=$(tree_base bookworm)

# Runs the checker on a command given as words; the last word is the program or script.
check_program() {
    local command
    command=$(printf '%s\n' "$@")
    VELMORA_FRESH_COMMAND=$command VELMORA_FRESH_WINDOW_SECONDS=${window_seconds:-60} "$checker"
}

# ---- The first tree: the README's commands, the whole build, the package ----
step "first tree: unpacking"
tree_make build "$base"
src=/root/velmora
mkdir -p "$work/build$src"
# The source as a clone has it: the files git tracks, as they are in the working tree.
(cd "$root" && git ls-files -z | tar --null -T - -cf -) | tar -xf - -C "$work/build$src"

step "first tree: scripts/run.sh (installs, builds and starts the game)"
mapfile -t as_root < <(tree_chroot_root build)
window_seconds=1800 check_program "${as_root[@]}" "$src/scripts/run.sh"

step "first tree: scripts/deps.sh test package windows"
tree_root build "$src/scripts/deps.sh" test package windows
step "first tree: every target with the tests on"
tree_root build /bin/bash -c "cd $src && scripts/build.sh -DBUILD_TESTING=ON"
step "first tree: scripts/package.sh"
deb=$(tree_root build /bin/bash -c "cd $src && scripts/package.sh" | tail -n 1)
[ -f "$work/build$deb" ] || { echo "fresh: scripts/package.sh printed '$deb', which is no file" >&2; exit 1; }
cp "$work/build$deb" "$work/"
deb_name=$(basename "$deb")

# ---- The second tree: the package as a player installs it ----
# The SDL 1.2 runtime installed in the player's tree: the package name of the one installed.
sdl_runtime() {
    tree_root player dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' libsdl1.2-compat-shim libsdl1.2debian \
        2>/dev/null | awk '$1 == "ii" {print $2}'
}

# One round: apt-get install of the .deb and nothing else, with the SDL 1.2 runtime the tree has or
# the one apt picks (EXPECTED_RUNTIME); the menu entry's Exec run by the player; then apt-get purge,
# which must leave none of the package's files.
#     player_round EXPECTED_RUNTIME
player_round() {
    local expected=$1 runtime entry exec_command path left=()
    step "second tree: apt-get install ./$deb_name"
    tree_root player /bin/bash -c "cd /root && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./$deb_name"
    echo "Depends: $(tree_root player dpkg-query -W -f='${Depends}' velmora)"
    runtime=$(sdl_runtime)
    echo "SDL 1.2 runtime: $runtime"
    [ "$runtime" = "$expected" ] || { echo "fresh: the SDL 1.2 runtime is '$runtime', not $expected" >&2; return 1; }

    step "second tree: the menu entry's Exec, run by a player, on $runtime"
    entry=$(ls "$work"/player/usr/share/applications/*.desktop)
    exec_command=$(sed -n 's/^Exec=//p' "$entry")
    [ -n "$exec_command" ] || { echo "fresh: $entry has no Exec" >&2; return 1; }
    # Exec takes no arguments (no field codes): it is one word.
    case $exec_command in *" "*) echo "fresh: Exec '$exec_command' has arguments" >&2; return 1 ;; esac
    local as_player
    mapfile -t as_player < <(tree_chroot_player player)
    check_program "${as_player[@]}" "$exec_command"

    step "second tree: apt-get purge velmora"
    tree_root player dpkg-query -L velmora >"$work/velmora-files.txt"
    tree_root player /bin/bash -c "DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq velmora"
    while read -r path; do
        [ -n "$path" ] && [ -e "$work/player$path" ] || continue
        # A folder stays only when another package owns it too.
        if [ -d "$work/player$path" ] && tree_root player dpkg-query -S "$path" >/dev/null 2>&1; then
            continue
        fi
        left+=("$path")
    done <"$work/velmora-files.txt"
    if [ ${#left[@]} -gt 0 ]; then
        echo "fresh: apt-get purge left these files of the package:" >&2
        printf '  %s\n' "${left[@]}" >&2
        return 1
    fi
}

tree_make player "$base"
cp "$work/$deb_name" "$work/player/root/"
tree_root player apt-get update -qq
# A fresh system gets the maintained compatibility layer.
player_round libsdl1.2-compat-shim
# A system that has Debian's classic SDL 1.2.15 keeps it (installing it takes the layer away: the two
# conflict).
step "second tree: Debian's classic SDL 1.2 installed first"
tree_root player /bin/bash -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libsdl1.2debian"
player_round libsdl1.2debian
step "done"
