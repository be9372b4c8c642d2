#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite on a private Xvfb server.
# Exits non-zero when any test fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BUILD_DIR:-$root/build}
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
cd "$build"
"$root/scripts/with-xvfb.sh" ctest --output-on-failure --parallel "$(nproc)" "$@"
