#!/usr/bin/env bash
# Sets up, builds and runs the program on the bundled demo run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null
exec build/src/cli/corvella-cli examples/demo-run.txt "$@"
