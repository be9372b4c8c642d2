#!/usr/bin/env bash
# Finishes a .deb that CPack made, in place, as Debian's own tools finish a package:
#   - the programs lose their .comment section (the compiler's version strings), as dh_strip does;
#   - Depends names each package once: an entry that is already an alternative of another entry
#     (dpkg-shlibdeps adds "libsdl1.2debian (>= 1.2.15)" beside the "a | libsdl1.2debian ..." that
#     the package asks for) is dropped;
#   - every file time is scripts/source-date.sh's time, files are owned by root, and the
#     archive is written by dpkg-deb (sorted, with that time), so that two builds of the same source
#     give the same bytes.
#
#     scripts/deb-finish.sh DEB
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SOURCE_DATE_EPOCH=$("$root/scripts/source-date.sh")
export SOURCE_DATE_EPOCH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
dpkg-deb -R "$deb" "$tree"

# The binutils of the package's architecture: a cross build's package (scripts/package.sh exports
# dpkg-architecture's DEB_HOST_GNU_TYPE for it) holds programs the build machine's objcopy cannot read.
objcopy=${DEB_HOST_GNU_TYPE:+$DEB_HOST_GNU_TYPE-}objcopy
while IFS= read -r -d '' file; do
    if [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ]; then
        "$objcopy" --remove-section=.comment "$file"
    fi
done < <(find "$tree" -path "$tree/DEBIAN" -prune -o -type f -print0)
(cd "$tree" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z | xargs -0 -r md5sum) \
    >"$tree/DEBIAN/md5sums"

depends=$(sed -n 's/^Depends: //p' "$tree/DEBIAN/control")
if [ -n "$depends" ]; then
    kept=$(awk -v list="$depends" 'BEGIN {
        n = split(list, entry, /, */)
        for (i = 1; i <= n; i++) {
            m = split(entry[i], alt, / *\| */)
            if (m > 1) for (j = 1; j <= m; j++) alternative[alt[j]] = 1
        }
        out = ""
        for (i = 1; i <= n; i++) {
            if (entry[i] !~ /\|/ && (entry[i] in alternative)) continue
            if (entry[i] in seen) continue
            seen[entry[i]] = 1
            out = out (out == "" ? "" : ", ") entry[i]
        }
        print out
    }')
    sed -i "s/^Depends: .*/Depends: ${kept//\//\\/}/" "$tree/DEBIAN/control"
fi

# Every file gets the source's time: a file that a build directory kept from an earlier build is
# older than a file a new build made, and only the same time for all makes them the same.
find "$tree" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
rm -f "$deb"
dpkg-deb --root-owner-group -Zxz --build "$tree" "$deb" >/dev/null
