#!/usr/bin/env bash
# Checks of scripts/tree-lib.sh's own guarantees, on a small fake base tree (no download), as root:
#   - mounts a killed run left under the work folder are undone, each before the mounts it lies
#     under, and the next run gets past its clean-up and makes the same tree again;
#   - a run's own mounts are undone in that order and its trees removed when it is killed (TERM);
#   - a second run on the same cache waits until the first has ended;
#   - a process a killed run left behind (a server it started) does not hold the cache's lock.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "test_tree_lib: needs root (bind mounts)" >&2; exit 1; }
scratch=$(mktemp -d)
cache=$scratch/cache
work=$scratch/work
cleanup() {
    local t
    for t in $(findmnt -rn -o TARGET | grep "^$scratch/" | sort -r); do umount -l "$t"; done
    rm -rf --one-file-system "$scratch"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# A base tree with only the folders tree_make binds into and writes to.
mkdir -p "$scratch/base"/{proc,dev,tmp,etc/apt/apt.conf.d,var/cache/apt/archives} "$cache"
tar -cf "$cache/fake-apt.tar" -C "$scratch/base" .

# umount as the library calls it, with each target written to a log.
mkdir -p "$scratch/bin"
cat >"$scratch/bin/umount" <<EOF
#!/bin/sh
for last; do :; done
echo "\$last" >>"$scratch/umount.log"
exec $(command -v umount) "\$@"
EOF
chmod +x "$scratch/bin/umount"

mounts_under() { findmnt -rn -o TARGET | grep "^$1/" || true; }

# Fails unless every target in a section of the log (sections end at "--") comes before each target
# of the section that it lies under.
check_order() {
    local what=$1 section=$2 inner outer i j
    mapfile -t logged < <(awk -v n="$section" '$0 == "--" {s++; next} s == n' "$scratch/umount.log")
    for ((i = 0; i < ${#logged[@]}; i++)); do
        for ((j = i + 1; j < ${#logged[@]}; j++)); do
            inner=${logged[$j]} outer=${logged[$i]}
            if [[ $inner == "$outer"/* ]]; then
                fail "$what: $outer was undone before $inner, which lies under it"
            fi
        done
    done
    [ ${#logged[@]} -gt 0 ] || fail "$what: nothing was undone"
}

# ---- Mounts left by a killed run ----
left=$work/build
mkdir -p "$left"/{proc,dev}
mount --bind /proc "$left/proc"
mount --bind /dev "$left/dev"
mount --bind /dev/pts "$left/dev/pts"
: >"$scratch/umount.log"
if PATH=$scratch/bin:$PATH bash -c '
    set -euo pipefail
    . "$1/scripts/tree-lib.sh"
    tree_setup "$2" "$3"
    echo -- >>"$4"
    tree_make build "$2/fake-apt.tar"
    [ -f "$3/build/etc/resolv.conf" ]
    kill -TERM $$
    ' - "$root" "$cache" "$work" "$scratch/umount.log" 2>"$scratch/run.err"; then
    fail "the run after a killed one was not ended by its TERM"
fi
check_order "the mounts a killed run left" 0
check_order "the mounts of a run ended by TERM" 1
[ -z "$(mounts_under "$work")" ] || fail "mounts left after a TERM: $(mounts_under "$work")"
[ ! -e "$left" ] || fail "the tree of a run ended by TERM was not removed"
grep -q 'still has mounts' "$scratch/run.err" && fail "a run could not get past the mounts a killed one left"

# ---- Two runs on one cache ----
mkfifo "$scratch/release"
# Starts a run (NAME) in the background that takes the cache's lock, starts a process of its own
# that outlives it, and holds on until a line comes through the release fifo; waits until it holds
# the lock. Its process id is in $held_run, its own process's in $scratch/NAME.leftover.
hold_run() {
    (
        . "$root/scripts/tree-lib.sh"
        tree_setup "$cache" "$work/$1"
        sleep 1000 </dev/null >/dev/null 2>&1 &
        echo "$!" >"$scratch/$1.leftover"
        echo held >"$scratch/$1.state"
        read -r _ <"$scratch/release"
    ) &
    held_run=$!
    until [ -f "$scratch/$1.state" ]; do
        kill -0 "$held_run" 2>/dev/null || { fail "the run $1 ended before it held the lock"; break; }
        sleep 0.05
    done
}
hold_run first
first=$held_run
(
    . "$root/scripts/tree-lib.sh"
    tree_setup "$cache" "$work/second"
    echo ran >"$scratch/second.state"
) >"$scratch/second.out" 2>&1 &
second=$!
until grep -q 'waiting for another run' "$scratch/second.out"; do
    kill -0 "$second" 2>/dev/null || break
    sleep 0.05
done
if [ -f "$scratch/second.state" ]; then
    fail "a second run on the same cache went on while the first held it"
fi
echo go >"$scratch/release"
wait "$first" || fail "the first run failed"
wait "$second" || fail "the second run failed after the first ended: $(cat "$scratch/second.out")"
[ -f "$scratch/second.state" ] || fail "the second run did not go on after the first ended"

# ---- A run killed outright, with a process of its own left running ----
hold_run killed
killed=$held_run
kill -KILL "$killed"
wait "$killed" 2>/dev/null || true
# Bounded only so that a lock held for good ends the check instead of hanging it.
if timeout 120 bash -c '. "$1/scripts/tree-lib.sh" && tree_setup "$2" "$3"' - "$root" "$cache" "$work/after" \
    >"$scratch/after.out" 2>&1; then
    :
else
    fail "a run after one killed outright did not get the lock while the killed run's process lived on: $(cat "$scratch/after.out")"
fi
kill -0 "$(cat "$scratch/killed.leftover")" 2>/dev/null || fail "the killed run's process did not live on (the case shows nothing)"
kill "$(cat "$scratch/first.leftover")" "$(cat "$scratch/killed.leftover")" 2>/dev/null || true

[ "$failures" -eq 0 ] || exit 1
echo "test_tree_lib: passed"
