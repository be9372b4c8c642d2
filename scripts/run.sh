#!/usr/bin/env bash
# Installs what is missing for building and running the game (and nothing else), builds the game
# alone, and starts it on the current display. A new build directory is made with the tests off; one
# that has them (from the test command) keeps them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BUILD_DIR:-$root/build}
"$root/scripts/deps.sh" game
# shellcheck source=scripts/owner.sh
. "$root/scripts/owner.sh"
refuse_root_in_users_checkout "$root" scripts/run.sh game
options=()
[ -f "$build/build.ninja" ] || options=(-DBUILD_TESTING=OFF)
VELMORA_BUILD_DIR=$build VELMORA_BUILD_TARGET=velmora "$root/scripts/build.sh" "${options[@]}"
exec "$build/velmora"
