#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game on the current display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" game
"$root/scripts/build.sh"
exec "${VELMORA_BUILD_DIR:-$root/build}/velmora"
