#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only those that
# are missing), then configures and builds into build/. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

# adwaita-icon-theme: the freedesktop icons the tool bar asks for where no
# desktop theme provides them; libqt6svg6: Qt's SVG image and icon plugins,
# which draw the bundled icons (qt6-svg-dev for builds that link Qt Svg);
# libsundials-dev: CVODES, which integrates the kinetic models that have no
# closed form.
PACKAGES=(cmake ninja-build g++ googletest libgtest-dev qt6-base-dev libgl-dev
          fonts-liberation2 python3 python3-olefile xvfb xauth poppler-utils
          adwaita-icon-theme libqt6svg6 qt6-svg-dev libsundials-dev)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$BUILD_DIR" -j "$(nproc)"
