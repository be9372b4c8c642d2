#!/usr/bin/env bash
# scripts/cause-lines.sh on the log of a failed GoogleTest expectation: the lines it shows must hold
# the failure's own lines (where, expected, actual, the message) and the failed test's name, and
# nothing of the build's progress or of the tests that passed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
shown=$("$root/scripts/cause-lines.sh" "$root/tests/scripts/fixtures/failed-expectation.log")
failures=0
for wanted in 'test_form.cpp:88: Failure' 'Expected equality of these values:' '    Which is: 2' \
    'the focus skips the disabled row' '[  FAILED  ] Form.FocusMovesDown (3 ms)'; do
    grep -qF -- "$wanted" <<<"$shown" ||
        { echo "FAILED: the cause lines lack: $wanted" >&2; failures=$((failures + 1)); }
done
for unwanted in '[12/40] Building' 'TypingFillsTheField' 'Running main()'; do
    if grep -qF -- "$unwanted" <<<"$shown"; then
        echo "FAILED: the cause lines hold: $unwanted" >&2
        failures=$((failures + 1))
    fi
done
if [ "$failures" -gt 0 ]; then
    printf 'the cause lines were:\n%s\n' "$shown" >&2
    exit 1
fi
echo "test_cause_lines: passed"
