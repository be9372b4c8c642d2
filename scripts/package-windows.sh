#!/usr/bin/env bash
# Makes the download for Windows players: velmora-<version>-windows-x86_64.zip in the Windows build
# directory (DIR, default build-windows/), holding velmora.exe, SDL.dll, SDL's licence and README, the
# notices of the compiler runtime linked into velmora.exe, and a short README for players. Builds
# what the zip holds first (scripts/windows-build.sh: SDL, then velmora.exe with its resources; the
# test programs are left to the test command). Prints the zip's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-${VELMORA_BUILD_DIR:-$root/build}-windows}
VELMORA_BUILD_TARGET=velmora "$root/scripts/windows-build.sh" "$dir" >&2
# The source's time (as the linker stamped it into the programs): strip writes a new PE time stamp,
# which would otherwise be now, and the zip's file times are this time too.
SOURCE_DATE_EPOCH=$("$root/scripts/source-date.sh")
export SOURCE_DATE_EPOCH

# The project's version as CMake knows it (written at configure time); empty while project() names
# no VERSION.
version=$(cat "$dir/velmora-version.txt" 2>/dev/null || true)
version=${version:-0.1.0}
name=velmora-$version-windows-x86_64
stage=$dir/package/$name
rm -rf "$dir/package" "$dir"/velmora-*-windows-x86_64.zip
mkdir -p "$stage"
cp "$dir/velmora.exe" "$dir/SDL.dll" "$stage/"
x86_64-w64-mingw32-strip "$stage/velmora.exe" "$stage/SDL.dll"
cp "$dir/sdl/src/COPYING" "$stage/SDL-COPYING.txt"
cp "$dir/sdl/src/README-SDL.txt" "$stage/README-SDL.txt"
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$stage/mingw-w64-runtime-COPYING.txt"
cat >"$stage/README.txt" <<TEXT
Velmora $version for Windows (64-bit)

Start velmora.exe; keep SDL.dll in the same folder. The game opens a small window with the
first-run setup: your name, the kind of character to be seen as, your birthday and a favourite
colour.

  Up, Down                  move between entries (also a gamepad's stick or D-pad)
  Left, Right               change a number (also the stick or D-pad)
  Return                    choose (also gamepad buttons A and X)
  typing, Backspace         edit a text entry
  Alt+F4, Ctrl+C            quit (closing the window quits too)

The game needs OpenGL. If it cannot start, it says why in an "Error" box.

SDL.dll is the Simple DirectMedia Layer 1.2, under the GNU LGPL 2.1 (SDL-COPYING.txt,
README-SDL.txt). velmora.exe contains the mingw-w64 compiler runtime; its notices are in
mingw-w64-runtime-COPYING.txt.
TEXT
sed -i 's/$/\r/' "$stage/README.txt"
find "$dir/package" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$dir/package" && zip -q -r -X "$dir/$name.zip" "$name")
echo "$dir/$name.zip"
