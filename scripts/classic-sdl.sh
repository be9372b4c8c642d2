#!/usr/bin/env bash
# Unpacks Debian's classic SDL 1.2 library (package libsdl1.2debian) into a folder of the build tree,
# so that tests can run the program on it as well as on the installed compatibility layer:
#
#     scripts/classic-sdl.sh DIR [ARCH]
#
# prints the folder that holds libSDL-1.2.so.0, to put first on LD_LIBRARY_PATH. ARCH, a Debian
# architecture (default: the machine's own), picks the library of a cross build's target, whose
# dependencies must then be installed for ARCH. The package is
# fetched with `apt-get download` and unpacked with `dpkg-deb -x`; it is never installed (it conflicts
# with the compatibility layer). DIR/.version records the unpacked version: while apt's candidate
# version is the same and the library is there, nothing is fetched again (and no network is needed).
# The package's own dependencies must be installed (scripts/deps.sh test); a missing one is named.
set -euo pipefail
dir=$(mkdir -p "$1" && cd "$1" && pwd)
arch=${2:-$(dpkg --print-architecture)}
package=libsdl1.2debian:$arch
root=$dir/root

candidate=$(apt-cache policy "$package" 2>/dev/null | awk '$1 == "Candidate:" {print $2}')
if [ -z "$candidate" ] || [ "$candidate" = "(none)" ]; then
    echo "apt knows no candidate version of $package (apt-get update?)" >&2
    exit 1
fi

library() { find "$root" -name 'libSDL-1.2.so.0' 2>/dev/null | head -n1; }

if [ "$(cat "$dir/.version" 2>/dev/null)" != "$arch $candidate" ] || [ -z "$(library)" ]; then
    rm -rf "$dir/download" "$root" "$dir/.version"
    mkdir -p "$dir/download"
    # As root apt warns that its sandbox user cannot write here; the download itself is the same.
    (cd "$dir/download" && apt-get -qq -o APT::Sandbox::User=root download "$package=$candidate") ||
        { echo "apt-get download $package=$candidate failed" >&2; exit 1; }
    deb=$(ls "$dir/download"/"${package%%:*}"_*.deb)
    dpkg-deb -x "$deb" "$root"
    dpkg-deb -f "$deb" Depends >"$dir/depends"
    echo "$arch $candidate" >"$dir/.version"
fi

# Depends: "a (>= 1), b | c, d": each comma-separated group needs one installed member.
missing=()
IFS=',' read -r -a groups <"$dir/depends"
for group in "${groups[@]}"; do
    found=
    IFS='|' read -r -a alternatives <<<"$group"
    for alternative in "${alternatives[@]}"; do
        name=$(awk '{print $1}' <<<"$alternative")
        # Installed for the architecture, for all, or as a tool that serves every architecture.
        if dpkg-query -W -f='${Status} ${Architecture} ${Multi-Arch}\n' "$name" 2>/dev/null |
            awk -v arch="$arch" '$1 $2 $3 == "installokinstalled" && ($4 == arch || $4 == "all" || $5 == "foreign") {found = 1}
                                 END {exit !found}'; then
            found=1
            break
        fi
    done
    [ -n "$found" ] || missing+=("$(awk '{print $1}' <<<"${alternatives[0]}")")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "$package needs packages that are not installed: ${missing[*]} (scripts/deps.sh test)" >&2
    exit 1
fi

lib=$(library)
[ -n "$lib" ] || { echo "$package $candidate holds no libSDL-1.2.so.0" >&2; exit 1; }
dirname "$lib"
