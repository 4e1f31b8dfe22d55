#!/usr/bin/env bash
# Benchmark: poiwerk-cli gpx, kml, ov2 and gpi against csv and nuvi on the benchmark list
# (about 170 MB, Windows-1252, so the XML formats decode every umlaut),
# measured side by side in every round. Prints the median wall time of each,
# its ratio to csv, and the peak resident memory (GNU time).
#   bash bench/formats.sh [BUILD_DIR] [ROUNDS] [LINES]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
rounds=${2:-5}
lines=${3:-2000000}
source bench/common.sh
bench_setup formats
"$make_list" "$lines" > liste.asc
echo "input: $(stat -c %s liste.asc) bytes, $lines lines"

modes=(csv nuvi gpx kml ov2 gpi)
: > rounds.txt
for round in $(seq 1 "$rounds"); do
  row=""
  for mode in "${modes[@]}"; do
    rm -f liste.csv liste.gpx liste.kml liste.ov2 liste.gpi
    row+="$(measure "$cli" "$mode" liste.asc) "
  done
  echo "$row" >> rounds.txt
  echo "round $round: $row"
done

printf '%-5s %9s %8s %12s %12s\n' mode median_s x_csv peak_KiB output_bytes
csv_time=$(awk '{ print $1 }' rounds.txt | median)
for i in "${!modes[@]}"; do
  mode=${modes[$i]}
  t=$(awk -v c=$((2 * i + 1)) '{ print $c }' rounds.txt | median)
  m=$(awk -v c=$((2 * i + 2)) '{ print $c }' rounds.txt | sort -g | tail -n 1)
  "$cli" "$mode" liste.asc >/dev/null 2>&1  # (a KML this large says on stderr that My Maps takes 2000)
  output=liste.$mode
  [ "$mode" = nuvi ] && output=liste.csv
  printf '%-5s %9.3f %8.2f %12d %12d\n' "$mode" "$t" "$(awk -v a="$t" -v b="$csv_time" 'BEGIN { print a / b }')" \
    "$m" "$(stat -c %s "$output")"
done
echo "(targets: memory under 8192 KiB; time in the range of csv and nuvi)"
