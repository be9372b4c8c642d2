#!/usr/bin/env bash
# Builds SDL 1.2 for 64-bit Windows from Debian's source package and installs it into a prefix:
#
#     scripts/windows-sdl.sh DIR
#
# DIR/download holds what apt fetched, DIR/src the unpacked tree, DIR/prefix the result (bin/SDL.dll,
# lib/libSDL.dll.a, lib/libSDLmain.a, include/SDL/). The source comes from Debian 12's archive (on
# the mirror of the system's own Debian sources) through a private source list and lists in DIR/apt:
# the system's apt configuration is never changed. The .orig tarball and Debian's patches (the .debian tarball) are
# checked against the SHA-256 the .dsc gives, and the patches are applied as Debian applies them.
# A stamp (DIR/prefix/.stamp) records the tarball's hash and the build recipe; while both are
# unchanged and SDL.dll is there, nothing is fetched or built again.
set -euo pipefail
dir=$(mkdir -p "$1" && cd "$1" && pwd)
package=libsdl1.2
host=x86_64-w64-mingw32
# What the stamp covers besides the source: a change here rebuilds.
recipe="configure --host=$host --disable-stdio-redirect; CC=$host-gcc-posix"

download=$dir/download
prefix=$dir/prefix

# The .dsc's SHA-256 line for one of its tarballs (PATTERN: orig or debian): "<hash> <name>".
dsc_tarball() {
    local dsc
    dsc=$(ls "$download"/"$package"_*.dsc 2>/dev/null | head -n1) || true
    [ -n "$dsc" ] || return 1
    awk -v kind="$1" '/^Checksums-Sha256:/ {on = 1; next} /^[^ ]/ {on = 0}
        on && index($3, "." kind ".tar.") {print $1, $3}' "$dsc"
}

fetch() {
    local uri
    # The first archive URI of the system's Debian sources (deb822 or one-line format).
    uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
    if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
        uri=$(awk '$1 == "deb" {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' /etc/apt/sources.list)
    fi
    [ -n "$uri" ] || { echo "no Debian archive URI in the system's apt sources" >&2; return 1; }
    # The classic SDL 1.2's source is in Debian 12 (bookworm) and gone from later releases, whose
    # libsdl1.2debian is the compatibility layer: bookworm's on every system, so that each one
    # builds the same SDL.dll.
    local codename=bookworm
    mkdir -p "$dir/apt/lists/partial" "$download"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $codename main" >"$dir/apt/sources.list"
    local opts=(-o "Dir::Etc::sourcelist=$dir/apt/sources.list" -o Dir::Etc::sourceparts=- -o "Dir::State::Lists=$dir/apt/lists"
        -o Debug::NoLocking=1)
    apt-get "${opts[@]}" -qq update
    (cd "$download" && apt-get "${opts[@]}" -qq source --download-only "$package")
}

# The path of a tarball of the .dsc (orig or debian) whose SHA-256 matches, with the hash first.
verified_tarball() {
    local line hash name
    line=$(dsc_tarball "$1") || return 1
    [ -n "$line" ] || return 1
    read -r hash name <<<"$line"
    [ -f "$download/$name" ] || return 1
    echo "$hash  $download/$name" | sha256sum --quiet -c - >/dev/null 2>&1 || {
        echo "$name does not match the SHA-256 of its .dsc" >&2
        return 2
    }
    echo "$hash $download/$name"
}

if ! tarball=$(verified_tarball orig) || ! patches=$(verified_tarball debian); then
    rm -rf "$download"
    fetch
    tarball=$(verified_tarball orig) && patches=$(verified_tarball debian) ||
        { echo "the fetched $package source failed its check" >&2; exit 1; }
fi
read -r hash path <<<"$tarball"
read -r patches_hash patches_path <<<"$patches"
stamp="$hash $patches_hash $recipe"
if [ -f "$prefix/bin/SDL.dll" ] && [ "$(cat "$prefix/.stamp" 2>/dev/null)" = "$stamp" ]; then
    exit 0
fi

echo "Building SDL 1.2 for Windows from $(basename "$path")" >&2
rm -rf "$dir/src" "$prefix"
mkdir -p "$dir/src"
tar xzf "$path" -C "$dir/src" --strip-components=1
cd "$dir/src"
# Debian's own patches, in the order of their series, as Debian's library is built: among them the
# fixes of the BMP loader's and the audio decoders' overflows (CVE-2019-7572 to -7638, -13616).
mkdir "$dir/src/debian-patches"
tar xJf "$patches_path" -C "$dir/src/debian-patches"
while read -r patch_name; do
    case $patch_name in "" | "#"*) continue ;; esac
    patch -p1 -s -N <"$dir/src/debian-patches/debian/patches/$patch_name" ||
        { echo "Debian's patch $patch_name does not apply" >&2; exit 1; }
done <"$dir/src/debian-patches/debian/patches/series"
CC=$host-gcc-posix ./configure --host="$host" --prefix="$prefix" --disable-stdio-redirect >"$dir/configure.log" 2>&1 ||
    { tail -n 30 "$dir/configure.log" >&2; exit 1; }
make -j"${VELMORA_JOBS:-6}" >"$dir/make.log" 2>&1 || { tail -n 30 "$dir/make.log" >&2; exit 1; }
make install >>"$dir/make.log" 2>&1
echo "$stamp" >"$prefix/.stamp"
