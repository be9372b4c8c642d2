#!/usr/bin/env bash
# Configures and builds the project into build/ (or $VELMORA_BUILD_DIR).
#
#     scripts/build.sh [-DOPTION=VALUE...]
#
# A new build directory is configured with the options given; an existing one is configured again
# only when options are given, so that, say, a directory made for playing (tests off) gets its tests
# when the test command asks for them. $VELMORA_BUILD_TARGET builds that one target instead of all.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BUILD_DIR:-$root/build}
# shellcheck source=scripts/owner.sh
. "$root/scripts/owner.sh"
refuse_root_in_users_checkout "$root" scripts/build.sh game
if [ ! -f "$build/build.ninja" ] || [ $# -gt 0 ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
cmake --build "$build" --parallel ${VELMORA_BUILD_TARGET:+--target "$VELMORA_BUILD_TARGET"}
