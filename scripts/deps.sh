#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and only those that are missing:
# with everything present it does no apt work at all.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config
    libsdl1.2-compat-dev libsdl2-2.0-0 libgl-dev libgl1-mesa-dri libx11-dev
    googletest libgtest-dev libbenchmark-dev
    xvfb xauth xdotool x11-utils
    valgrind clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}" >&2
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
