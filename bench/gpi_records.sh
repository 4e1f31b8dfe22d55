#!/usr/bin/env bash
# Benchmark: poiwerk-cli gpi on the benchmark list with the list's symbol
# (a BMP of 24 x 24 pixels beside it) and alerts for every point (the
# list's name ending in @50, --naehe 200) against the same list without
# either, side by side in every round. Prints the median wall time of each,
# the ratio, the peak resident memory (GNU time) and the file sizes.
#   bash bench/gpi_records.sh [BUILD_DIR] [ROUNDS] [LINES]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
rounds=${2:-5}
lines=${3:-2000000}
source bench/common.sh
bench_setup gpi-records
mkdir plain records
"$make_list" "$lines" > plain/liste.asc
cp plain/liste.asc 'records/liste@50.asc'
# 24 x 24 pixels of 24 bits, bottom-up: the header, then grey rows.
{
  printf 'BM'
  printf '\x36\x07\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00'
  printf '\x28\x00\x00\x00\x18\x00\x00\x00\x18\x00\x00\x00\x01\x00\x18\x00'
  printf '\x00\x00\x00\x00\x00\x07\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00'
  printf '\x00\x00\x00\x00\x00\x00\x00\x00'
  head -c 1728 /dev/zero | tr '\0' '\200'
} > 'records/liste@50.bmp'
echo "input: $(stat -c %s plain/liste.asc) bytes, $lines lines"

: > rounds.txt
for round in $(seq 1 "$rounds"); do
  rm -f plain/liste.gpi 'records/liste@50.gpi'
  row="$(cd plain && measure "$cli" gpi liste.asc) $(cd records && measure "$cli" gpi --naehe 200 liste@50.asc)"
  echo "$row" >> rounds.txt
  echo "round $round: $row"
done
(cd records && "$cli" gpi --naehe 200 liste@50.asc)

plain_time=$(awk '{ print $1 }' rounds.txt | median)
records_time=$(awk '{ print $3 }' rounds.txt | median)
printf '%-8s %9s %8s %12s %12s\n' run median_s ratio peak_KiB output_bytes
printf '%-8s %9.3f %8.3f %12d %12d\n' plain "$plain_time" 1 \
  "$(awk '{ print $2 }' rounds.txt | sort -g | tail -n 1)" "$(stat -c %s plain/liste.gpi)"
printf '%-8s %9.3f %8.3f %12d %12d\n' records "$records_time" \
  "$(awk -v a="$records_time" -v b="$plain_time" 'BEGIN { print a / b }')" \
  "$(awk '{ print $4 }' rounds.txt | sort -g | tail -n 1)" "$(stat -c %s 'records/liste@50.gpi')"
echo "(target: records at most 1.10 x plain; memory as plain)"
