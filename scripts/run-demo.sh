#!/usr/bin/env bash
# Sets up, builds and opens the window on the bundled demo run and its
# method. Where no display can be opened it says so and runs the command
# line on the demo instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null
# The demo method carries its run and switches on Zero, Align, Ref, Dmso,
# Blank, Bound, the affinity fits and the off-rate fits.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && build/src/app/corvella --version >/dev/null 2>&1; then
    exec build/src/app/corvella examples/demo-run.cvl "$@"
fi
echo "No display to open the window on; running corvella-cli on the demo instead."
exec build/src/cli/corvella-cli --with-data examples/demo-run.cvl "$@"
