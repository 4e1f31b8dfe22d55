#!/usr/bin/env bash
# Benchmark: check and --report with the hints about the points, on the
# benchmark list of 2 million lines and on two lists made to be hard for
# the search for near points: every point at one place, and every point
# within a square of 1 km (thousands within 50 m of each). Prints the
# median wall time, the peak resident memory (GNU time) and the hints
# found. The points take 24 bytes each (and 8 more each point named): 2
# million lines stay under 64 MiB beside what check holds anyway; csv
# without --report stays under 8 MiB.
#   bash bench/hints.sh [BUILD_DIR] [ROUNDS] [LINES]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
rounds=${2:-3}
lines=${3:-2000000}
source bench/common.sh
bench_setup hints
"$make_list" "$lines" > liste.asc
awk -v n="$lines" 'BEGIN { for (i = 0; i < n; ++i) printf "8.123456,47.654321,\"Punkt %d\"\r\n", i }' > ein-ort.asc
# A pseudo-random point in a square of 0.013 degrees of longitude by 0.009
# of latitude (about 1 km at 47.6 degrees north).
awk -v n="$lines" 'BEGIN { srand(7); for (i = 0; i < n; ++i)
  printf "%.7f,%.7f,\"Punkt %d\"\r\n", 8.1 + 0.013 * rand(), 47.6 + 0.009 * rand(), i }' > quadrat.asc
echo "inputs: $lines lines each"

run() {  # label, then the command
  local label=$1 times="" peak=0 result
  shift
  for _ in $(seq 1 "$rounds"); do
    rm -f liste.csv
    result=$(measure "$@")
    times+="${result% *}"$'\n'
    peak=$(( ${result#* } > peak ? ${result#* } : peak ))
  done
  printf '%-28s %9.3f %12d\n' "$label" "$(printf '%s' "$times" | median)" "$peak"
}

printf '%-28s %9s %12s\n' run median_s peak_KiB
run "check (no hints: --nah 0)" "$cli" --nah 0 check liste.asc
run "check" "$cli" check liste.asc
run "check --nah 1000" "$cli" --nah 1000 check liste.asc
run "csv" "$cli" csv liste.asc
run "--report csv" "$cli" --report csv liste.asc
run "--report gpx" "$cli" --report gpx liste.asc
run "check one place" "$cli" check ein-ort.asc
run "check 1 km square" "$cli" check quadrat.asc
for list in liste.asc ein-ort.asc quadrat.asc; do
  "$cli" check "$list" | grep -E '^[^:]*: [0-9]+ Hinweise? \(' || echo "$list: no hints"
done
echo "(targets: check a few seconds; peak under 64 MiB above check with --nah 0; csv under 8192 KiB)"
