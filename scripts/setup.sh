#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only those that
# are missing), then configures and builds into build/. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

# adwaita-icon-theme: the freedesktop icons the tool bar asks for where no
# desktop theme provides them; libqt6svg6: Qt's SVG image and icon plugins,
# which draw the bundled icons (qt6-svg-dev for builds that link Qt Svg);
# libsundials-dev: CVODES, which integrates the kinetic models that have no
# closed form; libpugixml-dev: the XML parser that reads the biolayer
# instrument's raw files.
PACKAGES=(cmake ninja-build g++ googletest libgtest-dev qt6-base-dev libgl-dev
          fonts-liberation2 python3 python3-olefile xvfb xauth poppler-utils
          adwaita-icon-theme libqt6svg6 qt6-svg-dev libsundials-dev
          libpugixml-dev)
# The Python module: pybind11 builds it for Debian's python3; numpy and
# pandas carry its tables; pytest runs its tests; Dask runs the batch
# example; nbconvert and ipykernel execute the example notebook. Installed
# without their recommendations (which would bring a TeX system).
PYTHON_PACKAGES=(python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pandas
                 python3-pytest python3-dask python3-distributed python3-nbformat
                 python3-nbconvert python3-ipykernel)

missing() {
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            echo "$p"
        fi
    done
}
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
updated=0
install() {
    local packages=("$@")
    if ((${#packages[@]})); then
        echo "Installing: ${packages[*]}"
        if ((!updated)); then $SUDO apt-get update -qq; updated=1; fi
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${APT_OPTIONS[@]}" "${packages[@]}"
    fi
}
APT_OPTIONS=()
mapfile -t base < <(missing "${PACKAGES[@]}")
install "${base[@]}"
APT_OPTIONS=(--no-install-recommends)
mapfile -t python < <(missing "${PYTHON_PACKAGES[@]}")
install "${python[@]}"

BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$BUILD_DIR" -j "$(nproc)"
