#!/usr/bin/env bash
# Prints the lines of a failed stage's log that name the cause (scripts/test.sh shows them): compiler
# and linker errors, CMake errors, failed tests with each failed expectation's own lines (a
# GoogleTest "FILE:LINE: Failure" and the lines after it, with the expected and actual values, up to
# the test's result line), sanitizer reports, missing files and commands; at most 80 lines.
#
#     scripts/cause-lines.sh LOG
awk '
    function show(line) { print line; if (++shown >= 80) exit }
    /^\[[0-9]+\/[0-9]+\] / { next }
    / Failure$/ { show($0); detail = 12; next }
    detail > 0 && /^\[ +(OK|RUN|FAILED|SKIPPED) +\]|^\[-+\]|^[0-9]+: \[/ { detail = 0 }
    detail > 0 { show($0); detail--; next }
    tolower($0) ~ /(^|[^a-z_])(error|fatal)([^a-z_]|$)/ ||
        /FAILED|\*\*\*Failed|Timeout/ ||
        /No such file|not found|cannot find|undefined reference|Sanitizer|Segmentation/ ||
        /^(fresh|sdl3|with-sway|with-weston|tree|package|windows|lintian|E|W|test\.sh|deps): / { show($0) }
' "$1"
