#!/usr/bin/env bash
# The core and its tests once more under AddressSanitizer and
# UndefinedBehaviorSanitizer; any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR=build-sanitize
bash scripts/setup.sh -DCORVELLA_SANITIZE=ON -DCORVELLA_CORE_ONLY=ON -DCMAKE_BUILD_TYPE=Debug
cd build-sanitize
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j "$(nproc)"
