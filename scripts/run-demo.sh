#!/usr/bin/env bash
# Sets up, builds and runs the program on the bundled demo run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null
# The demo method carries its run and switches on Zero, Align, Ref, Dmso,
# Blank, Bound, the affinity fits and the off-rate fits.
exec build/src/cli/corvella-cli --with-data examples/demo-run.cvl "$@"
