#!/usr/bin/env bash
# Renders the real windows into docs/*.png: the main window after a run of
# button 1, the info window and the overwrite confirmation. Runs under Xvfb
# when it is installed (the fonts of a real X server), else offscreen.
# Needs a build with the window program: cmake -S . -B build -DPOIWERK_BUILD_UI=ON
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" -j2 --target poiwerk-screenshots
mkdir -p "$root/docs"
if command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/poiwerk-screenshots" "$root/docs" "$root/tests/data/realdata" "$root/examples"
else
  QT_QPA_PLATFORM=offscreen "$build/bin/poiwerk-screenshots" "$root/docs" "$root/tests/data/realdata" "$root/examples"
fi
