#!/usr/bin/env bash
# Checks of scripts/binfmt-lib.sh on a stand-in for the host's binfmt_misc (a folder of entry files
# and an update-binfmts that writes them), no root needed: a second run that asks for an emulator
# entry while a first holds it waits, saying so, until the first has disabled the entry it enabled;
# it then enables the entry itself, finds it enabled for as long as it uses it, and leaves it disabled.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

mkdir -p "$scratch/binfmt" "$scratch/bin"
: >"$scratch/binfmt/register"
echo disabled >"$scratch/binfmt/qemu-test"
# update-binfmts --enable|--disable ENTRY, as the runs call it; each call logged with the run's name.
printf '%s\n' '#!/bin/sh' \
    "echo \"\${1#--}d\" >\"$scratch/binfmt/\$2\"" \
    "echo \"\$RUN \$1\" >>\"$scratch/calls.log\"" >"$scratch/bin/update-binfmts"
chmod +x "$scratch/bin/update-binfmts"
export PATH=$scratch/bin:$PATH VELMORA_BINFMT_DIR=$scratch/binfmt VELMORA_BINFMT_LOCK=$scratch/lock

mkfifo "$scratch/release"
RUN=first bash -c '
    set -euo pipefail
    . "$1/scripts/binfmt-lib.sh"
    binfmt_hold qemu-test
    echo held >"$2/first.state"
    read -r _ <"$2/release"
    binfmt_release
    ' - "$root" "$scratch" &
first=$!
until [ -f "$scratch/first.state" ]; do
    kill -0 "$first" 2>/dev/null || { fail "the first run ended before it held the entry"; break; }
    sleep 0.05
done
RUN=second bash -c '
    set -euo pipefail
    . "$1/scripts/binfmt-lib.sh"
    binfmt_hold qemu-test
    echo "in use: $(head -n1 "$2/binfmt/qemu-test")" >"$2/second.state"
    binfmt_release
    ' - "$root" "$scratch" >"$scratch/second.out" 2>&1 &
second=$!
until grep -qs 'waiting for another run' "$scratch/second.out"; do
    kill -0 "$second" 2>/dev/null || break
    sleep 0.05
done
grep -qs 'waiting for another run' "$scratch/second.out" || fail "the second run did not say that it waits"
[ ! -f "$scratch/second.state" ] || fail "the second run used the entry while the first held it"
[ "$(cat "$scratch/binfmt/qemu-test")" = enabled ] || fail "the entry was not enabled while the first run held it"
echo go >"$scratch/release"
wait "$first" || fail "the first run failed"
wait "$second" || fail "the second run failed after the first ended: $(cat "$scratch/second.out")"
[ "$(cat "$scratch/second.state" 2>/dev/null)" = "in use: enabled" ] ||
    fail "the second run found the entry $(cat "$scratch/second.state" 2>/dev/null) while using it"
[ "$(cat "$scratch/binfmt/qemu-test")" = disabled ] || fail "the entry was left enabled"
expected='first --enable
first --disable
second --enable
second --disable'
[ "$(cat "$scratch/calls.log")" = "$expected" ] ||
    fail "the runs' calls overlapped:"$'\n'"$(cat "$scratch/calls.log")"

[ "$failures" -eq 0 ] || exit 1
echo "test_binfmt_lock: passed"
