#!/usr/bin/env bash
# Benchmark: the map window on the list of LINES lines of the list maker
# (default 2 million): reading it and the first drawing, a drawing after a
# pan, the lookup of the point under the mouse, and the peak memory, on
# the offscreen platform.
#   bash bench/map.sh [BUILD_DIR] [LINES]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
lines=${2:-2000000}
source bench/common.sh
cmake --build "$build" --target poiwerk-bench-map-window -j"$(nproc)" >/dev/null
map=$(realpath "$build/bin/poiwerk-bench-map-window")
bench_setup map
"$make_list" "$lines" > liste.asc
echo "list of $lines lines, $(stat -c %s liste.asc) bytes"
QT_QPA_PLATFORM=offscreen /usr/bin/time -f "peak_KiB %M" "$map" liste.asc
