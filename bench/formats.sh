#!/usr/bin/env bash
# Benchmark: poiwerk-cli gpx, kml and ov2 against csv and nuvi on the benchmark list
# (about 170 MB, Windows-1252, so the XML formats decode every umlaut),
# measured side by side in every round. Prints the median wall time of each,
# its ratio to csv, and the peak resident memory (GNU time).
#   bash bench/formats.sh [BUILD_DIR] [ROUNDS] [LINES]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
rounds=${2:-5}
lines=${3:-2000000}
[ -x /usr/bin/time ] || bash scripts/install-deps.sh
cmake --build "$build" --target poiwerk-cli poiwerk-bench-make-list -j2 >/dev/null
cli=$(realpath "$build/bin/poiwerk-cli")
make_list=$(realpath "$build/bin/poiwerk-bench-make-list")

work=$(mktemp -d "${TMPDIR:-/tmp}/poiwerk-formats.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$make_list" "$lines" > liste.asc
echo "input: $(stat -c %s liste.asc) bytes, $lines lines"

modes=(csv nuvi gpx kml ov2)
: > rounds.txt
for round in $(seq 1 "$rounds"); do
  row=""
  for mode in "${modes[@]}"; do
    rm -f liste.csv liste.gpx liste.kml liste.ov2
    start=$EPOCHREALTIME
    /usr/bin/time -f %M -o rss.txt "$cli" "$mode" liste.asc >/dev/null
    end=$EPOCHREALTIME
    row+="$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }') $(cat rss.txt) "
  done
  echo "$row" >> rounds.txt
  echo "round $round: $row"
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '%-5s %9s %8s %12s %12s\n' mode median_s x_csv peak_KiB output_bytes
csv_time=$(awk '{ print $1 }' rounds.txt | median)
for i in "${!modes[@]}"; do
  mode=${modes[$i]}
  t=$(awk -v c=$((2 * i + 1)) '{ print $c }' rounds.txt | median)
  m=$(awk -v c=$((2 * i + 2)) '{ print $c }' rounds.txt | sort -g | tail -n 1)
  "$cli" "$mode" liste.asc >/dev/null
  output=liste.$mode
  [ "$mode" = nuvi ] && output=liste.csv
  printf '%-5s %9.3f %8.2f %12d %12d\n' "$mode" "$t" "$(awk -v a="$t" -v b="$csv_time" 'BEGIN { print a / b }')" \
    "$m" "$(stat -c %s "$output")"
done
echo "(targets: memory under 8192 KiB; time in the range of csv and nuvi)"
