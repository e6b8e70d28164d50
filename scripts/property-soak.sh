#!/usr/bin/env bash
# The long run of the "shown is what was fitted" property test: many more
# random sequences of changes than the suite's 200, from a seed of your
# choice. Not part of the suite or CI.
#
#   scripts/property-soak.sh [SEQUENCES] [SEED]      e.g. scripts/property-soak.sh 5000 7
#
# A failing sequence is printed as the --set options that reproduce it.
set -euo pipefail
cd "$(dirname "$0")/.."
SEQUENCES="${1:-5000}"
SEED="${2:-$(date +%s)}"
BUILD_DIR="${BUILD_DIR:-build}"
cmake --build "$BUILD_DIR" --target tests_files >/dev/null
echo "sequences: $SEQUENCES, seed: $SEED"
CORVELLA_PROPERTY_SEQUENCES="$SEQUENCES" CORVELLA_PROPERTY_SEED="$SEED" \
    "$BUILD_DIR/tests/tests_files" \
    --gtest_filter='ShownIsFitted.RandomSequencesOfChangesComeBackFromTheSavedMethod'
