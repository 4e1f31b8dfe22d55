#!/usr/bin/env bash
# Renders the windows of the Windows build, running under Wine on Xvfb with
# Qt's "windows" platform, into docs/windows-*.png: the same pictures
# as tools/take-screenshots.sh, to compare with them.
#   take-screenshots-windows.sh [BUILD_DIR]   default: build-win
# The build directory needs the Windows build with the window program
# (scripts/test-windows.sh makes one).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build-win}" && pwd)"
cmake --build "$build" -j2 --target poiwerk-screenshots
# shellcheck source=../scripts/wine-env.sh
. "$root/scripts/wine-env.sh" "$build"
out=$(mktemp -d)
trap 'rm -rf "$out"; poiwerk_wine_stop' EXIT
xvfb-run -a -s "-screen 0 1280x800x24" \
  wine "$build/bin/poiwerk-screenshots.exe" "$(winepath -w "$out")" \
  "$(winepath -w "$root/tests/data/realdata")" "$(winepath -w "$root/examples")" </dev/null
for picture in main-window main-window-warning info-window confirmation map-germany map-switzerland map-hints; do
  cp "$out/$picture.png" "$root/docs/windows-$picture.png"
  echo "$root/docs/windows-$picture.png"
done
