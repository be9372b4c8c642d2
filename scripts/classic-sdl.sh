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
# version is the same and the library is there, nothing is fetched again. The downloaded package is
# kept in $VELMORA_CACHE_DIR (default ~/.cache/velmora) for other build directories and later runs,
# and used only while its SHA-256 is the one apt's signed lists give: only the first download needs
# the network. The package's own dependencies must be installed (scripts/deps.sh test); a missing one
# is named.
#
# A release whose libsdl1.2debian is the compatibility layer (Debian 13 and later: the classic library
# is gone) has nothing to unpack: the script says so, writes the reason to DIR/.absent (the tests on
# the classic library read it and are skipped with it) and exits with status 77.
set -euo pipefail
dir=$(mkdir -p "$1" && cd "$1" && pwd)
arch=${2:-$(dpkg --print-architecture)}
stem=libsdl1.2debian
package=$stem:$arch
root=$dir/root
cache=${VELMORA_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora}/classic-sdl

candidate=$(apt-cache policy "$package" 2>/dev/null | awk '$1 == "Candidate:" {print $2}')
if [ -z "$candidate" ] || [ "$candidate" = "(none)" ]; then
    echo "apt knows no candidate version of $package (apt-get update?)" >&2
    exit 1
fi

record=$(apt-cache show --no-all-versions "$package=$candidate" 2>/dev/null)
source_package=$(awk '$1 == "Source:" {print $2}' <<<"$record")
if [ "${source_package:-$stem}" != libsdl1.2 ]; then
    echo "Debian's classic SDL 1.2 is not in this system's archive: its $package $candidate comes from" \
        "$source_package, the compatibility layer; the tests on the classic library are skipped" | tee "$dir/.absent" >&2
    exit 77
fi
rm -f "$dir/.absent"
sha256=$(awk '$1 == "SHA256:" {print $2}' <<<"$record")

library() { find "$root" -name 'libSDL-1.2.so.0' 2>/dev/null | head -n1; }

if [ "$(cat "$dir/.version" 2>/dev/null)" != "$arch $candidate" ] || [ -z "$(library)" ]; then
    rm -rf "$root" "$dir/.version"
    mkdir -p "$cache"
    deb=$cache/${stem}_${candidate//:/%3a}_$arch.deb
    if [ ! -f "$deb" ] || [ "$(sha256sum <"$deb" | cut -d' ' -f1)" != "$sha256" ]; then
        rm -rf "$cache/download"
        mkdir -p "$cache/download"
        echo "downloading $package $candidate (needs the network once; kept in $cache)" >&2
        # As root apt warns that its sandbox user cannot write here; the download itself is the same.
        (cd "$cache/download" && apt-get -qq -o APT::Sandbox::User=root download "$package=$candidate") ||
            { echo "apt-get download $package=$candidate failed" >&2; exit 1; }
        mv "$cache/download"/"$stem"_*.deb "$deb"
        rm -rf "$cache/download"
        [ "$(sha256sum <"$deb" | cut -d' ' -f1)" = "$sha256" ] ||
            { rm -f "$deb"; echo "$deb does not have the SHA-256 apt's lists give" >&2; exit 1; }
    fi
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
