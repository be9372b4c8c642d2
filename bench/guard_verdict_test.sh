#!/usr/bin/env bash
# The performance guard's verdict on counts made to order: today's counts (tests/fixtures/guard, as
# GUARD_KEEP kept them from a run of today's tree) pass every check, and each regression below fails
# the check that is there for it. The regressions change the counts the way the change to the code
# does: a page with one quad fewer draws one draw fewer, which the exact draws check must see by itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
fixture=$root/tests/fixtures/guard
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Edits: FILE|AWK PROGRAM (run on the file's lines, fields joined by single spaces).
one_quad_fewer='$2 == "104.5" { $1 = int($1 * 103.5 / 104.5); $2 = "103.5" } $1 == "total" { $12 = "103.5"; $18 -= 14000 } 1'
declare -a cases=(
    # what | file | awk program | the line that must say FAILED, as the guard prints it
    "a page with one quad fewer|split.layer.1|$one_quad_fewer|layer, name page:.* draws 103.5 (expected 104.5, FAILED)"
    "a glGetError after every draw|split.classic.4|1; /^library calls/ { print 150, 119.0, \"glGetError\" }|classic, colour page:.* library calls, FAILED"
    "an entry point called once more|split.layer.4|\$3 == \"glClear\" { \$2 = \"2.0\" } 1|layer, colour page:.* library calls, FAILED"
    "an extra event pump|syscalls.layer|1; END { print \"6.00 poll\" }|layer, name page:.* system calls [0-9.]* (ceiling 22.9, FAILED)"
    "one system call more a pass|syscalls.classic|1; END { print \"1.00 gettid\" }|classic, name page:.* system calls 20.00 (ceiling 19.9, FAILED)"
    "a whole pass 2% dearer|split.classic.1|\$1 == \"total\" { \$18 = int(\$18 * 1.02) } 1|classic, name page: whole pass [0-9]* (ceiling 1491000, FAILED)"
    "own code 6% dearer|split.layer.4|\$1 == \"total\" { \$2 = int(\$2 * 1.06) } 1|layer, colour page:.* own code [0-9]* (ceiling 26400, FAILED)"
    "draws that hand the driver more|split.classic.1|\$3 == \"glDrawArrays\" { \$1 = int(\$1 * 1.05) } 1|classic, name page:.* driver per draw [0-9]* (ceiling 3600, FAILED)"
)

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# Today's counts pass, with every check named on every page and runtime.
status=0
output=$("$root/bench/guard.sh" --judge "$fixture" 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "today's counts: status $status"
! grep -q FAILED <<<"$output" || fail "today's counts: $(grep FAILED <<<"$output")"
[ "$(grep -c 'library calls as expected' <<<"$output")" -eq 4 ] || fail "today's counts: not four call tables: $output"
[ "$(grep -c 'system calls' <<<"$output")" -eq 2 ] || fail "today's counts: not two system call counts: $output"

for entry in "${cases[@]}"; do
    IFS='|' read -r what file program expected <<<"$entry"
    rm -rf "$work/counts"
    cp -r "$fixture" "$work/counts"
    awk "$program" "$fixture/$file" >"$work/counts/$file"
    ! cmp -s "$fixture/$file" "$work/counts/$file" || { fail "$what: the edit changed nothing"; continue; }
    status=0
    output=$("$root/bench/guard.sh" --judge "$work/counts" 2>&1) || status=$?
    [ "$status" -eq 1 ] || fail "$what: status $status, not 1"
    grep -q -- "^performance guard: $expected" <<<"$output" || fail "$what: no line matching '$expected' in:
$output"
done
if [ "$failures" -eq 0 ]; then
    echo "performance guard verdict: today's counts pass, ${#cases[@]} regressions fail their checks"
fi
exit $((failures != 0))
