#!/usr/bin/env bash
# scripts/test.sh refuses a stage name that is no stage, before it does anything (no package
# installed, no build directory made), naming the word and listing the stages.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
stages="tests sanitizer-tests fuzzing package windows performance-guard fresh architectures sdl3"
build=$(mktemp -d)/build
failures=0
# VELMORA_STAGES, and the word refused in it.
for case in "unit:unit" "tests unit:unit" "sanitizer tests:sanitizer" "Tests:Tests"; do
    wanted=${case%:*} word=${case##*:}
    out=$(VELMORA_BUILD_DIR=$build VELMORA_STAGES=$wanted "$root/scripts/test.sh" 2>&1)
    status=$?
    if [ "$status" -ne 2 ] || ! grep -qF "'$word'" <<<"$out" || ! grep -qF "$stages" <<<"$out" || [ -e "$build" ]; then
        echo "FAILED: VELMORA_STAGES='$wanted' gave status $status and: $out" >&2
        failures=$((failures + 1))
    fi
done
rm -rf "$(dirname "$build")"
[ "$failures" -eq 0 ] && echo "test_stage_names: passed"
[ "$failures" -eq 0 ]
