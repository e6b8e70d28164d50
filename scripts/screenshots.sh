#!/usr/bin/env bash
# Saves a PNG of every page of the window with the demo run loaded, under
# Xvfb, into DIR (default build/screenshots), plus the splash, help and
# icon pictures; with --update the help's and README's pictures are
# replaced by the new ones.
set -euo pipefail
cd "$(dirname "$0")/.."
out="build/screenshots"
update=0
for a in "$@"; do
    case "$a" in
        --update) update=1 ;;
        *) out="$a" ;;
    esac
done
bash scripts/setup.sh >/dev/null
mkdir -p "$out"
# A 1600 x 1000 screen, the window at the size it takes there on its first
# start (four fifths of the screen).
xvfb-run -a -s "-screen 0 1600x1000x24" build/tests/app/app_screenshots "$out" 1280 800
xvfb-run -a -s "-screen 0 1600x1000x24" build/tests/app/shell_shots "$out" || true
echo "Pictures in $out"
if [ "$update" = 1 ]; then
    mkdir -p src/app/help/images docs/screenshots
    for p in data crop fit result; do cp "$out/$p.png" src/app/help/images/; done
    for p in data dmso fit offrate kinetics kinetics-heterogeneous kinetics-map kinetics-quality result zero-hidden \
             hide-dialog properties-scale \
             sensors-data sensor-columns-dialog; do
        cp "$out/$p.png" docs/screenshots/
    done
fi
