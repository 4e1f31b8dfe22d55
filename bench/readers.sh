#!/usr/bin/env bash
# Benchmark: an input of another format through its reader into every
# point format, against the same points from a list. A list of POINTS
# points (default 300000) from the list maker, written as GPX, KML and OV2
# by poiwerk-cli itself (a GPX of about 50 MB), then each of those to GPI,
# and the list to GPI: the median of RUNS runs (default 5), seconds and peak
# resident memory. Targets: at most 16 MiB peak, at most 3x the list's time.
#   bash bench/readers.sh [BUILD_DIR] [POINTS] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
points=${2:-300000}
runs=${3:-5}
source bench/common.sh
bench_setup readers

"$make_list" "$points" > liste.asc
for format in gpx kml ov2; do
  "$cli" "$format" liste.asc >/dev/null 2>&1
  mkdir -p "$format" && mv "liste.$format" "$format/punkte.$format"
done
echo "list: $(stat -c %s liste.asc) bytes; gpx: $(stat -c %s gpx/punkte.gpx) bytes; $points points"

# One input to gpi, RUNS times: "median_seconds median_peak_kib".
to_gpi() {
  local input=$1 times=() peaks=() line
  for _ in $(seq "$runs"); do
    line=$(measure "$cli" gpi "$input")
    times+=("${line% *}")
    peaks+=("${line#* }")
  done
  printf '%s %s\n' "$(printf '%s\n' "${times[@]}" | median)" "$(printf '%s\n' "${peaks[@]}" | median)"
}

list_line=$(to_gpi liste.asc)
list_seconds=${list_line% *}
printf '%-10s %10s %10s %8s\n' input seconds peak_KiB x_list
printf '%-10s %10s %10s %8s\n' list "$list_seconds" "${list_line#* }" 1.00
for format in gpx kml ov2; do
  line=$(to_gpi "$format/punkte.$format")
  awk -v f="$format" -v s="${line% *}" -v m="${line#* }" -v l="$list_seconds" \
    'BEGIN { printf "%-10s %10s %10s %8.2f\n", f, s, m, (l > 0 ? s / l : 0) }'
done
echo "targets: peak under 16384 KiB, at most 3.00 x the list"
