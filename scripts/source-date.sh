#!/usr/bin/env bash
# Prints the time that the builds of this source stamp into what they make (file times in the Debian
# package, the Windows program's PE time stamp), as seconds since 1970: $SOURCE_DATE_EPOCH when set,
# else the time of the last commit, else (a copy of the files without git) the date of the newest
# entry of packaging/linux/changelog. Two builds of the same source thus make the same files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    echo "$SOURCE_DATE_EPOCH"
elif git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$root" log -1 --format=%ct
else
    date -d "$(sed -n 's/^ -- .*>  //p' "$root/packaging/linux/changelog" | head -n 1)" +%s
fi
