#!/usr/bin/env bash
# scripts/deps.sh names for a task every package of the groups asked for: each group brings the
# game's packages and its own, and groups asked for together bring all of them, in whatever order
# they are asked. Nothing is installed (--list), so the check holds on any machine: one that has every
# package already would not see a group's list cut short by installing it.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
groups=(game test package windows)
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
# The packages the groups name, sorted, one a line.
named() {
    "$root/scripts/deps.sh" --list "$@" | sort -u
}
game=$(named game)
[ -n "$game" ] || fail "the game group names no package"
declare -A alone=()
for g in "${groups[@]}"; do
    alone[$g]=$(named "$g")
    lacking=$(comm -23 <(printf '%s\n' "$game") <(printf '%s\n' "${alone[$g]}"))
    [ -z "$lacking" ] || fail "group $g lacks the game's packages:" $lacking
    if [ "$g" != game ] && [ "${alone[$g]}" = "$game" ]; then
        fail "group $g names nothing beyond the game's packages"
    fi
done
# Every group after another one, and all of them together, in both orders.
for first in "${groups[@]}"; do
    for second in "${groups[@]}"; do
        want=$(printf '%s\n' "${alone[$first]}" "${alone[$second]}" | sort -u)
        got=$(named "$first" "$second")
        [ "$got" = "$want" ] || fail "groups '$first $second' name:" $(comm -3 <(printf '%s\n' "$want") <(printf '%s\n' "$got"))
    done
done
want=$(printf '%s\n' "${alone[@]}" | sort -u)
for order in "${groups[*]}" "windows package test game"; do
    # shellcheck disable=SC2086
    [ "$(named $order)" = "$want" ] || fail "groups '$order' do not name every package of each group"
done
[ "$failures" -eq 0 ] && echo "test_deps_groups: passed"
[ "$failures" -eq 0 ]
