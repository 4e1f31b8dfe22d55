#!/usr/bin/env bash
# Benchmark: poiwerk-cli csv and nuvi against cp on a list of about 170 MB,
# measured side by side in every round, and check against csv. Prints the median wall-time ratios
# and the peak resident memory of each (GNU time). For scale it also times
# the bare file work of a run done with cat: copy the list to a scratch
# file, copy that to the output, delete the scratch file.
#   bash bench/run.sh [BUILD_DIR] [ROUNDS] [LINES]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
rounds=${2:-7}
lines=${3:-2000000}
[ -x /usr/bin/time ] || bash scripts/install-deps.sh
cmake --build "$build" --target poiwerk-cli poiwerk-bench-make-list -j"$(nproc)" >/dev/null
cli=$(realpath "$build/bin/poiwerk-cli")
make_list=$(realpath "$build/bin/poiwerk-bench-make-list")

work=$(mktemp -d "${TMPDIR:-/tmp}/poiwerk-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$make_list" "$lines" > liste.asc
echo "input: $(stat -c %s liste.asc) bytes, $lines lines"

# Runs a command once; prints "seconds peak_kib".
measure() {
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -f %M -o rss.txt "$@" >/dev/null
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" -v m="$(cat rss.txt)" 'BEGIN { printf "%.4f %d\n", e - s, m }'
}

printf '%-6s %9s %9s %9s %9s %9s %8s %8s %8s %10s %10s %10s\n' round cp_s files_s csv_s nuvi_s check_s files/cp \
  csv/cp nuvi/cp cp_KiB csv_KiB nuvi_KiB
: > rounds.txt
for round in $(seq 1 "$rounds"); do
  rm -f kopie.asc liste.csv
  read -r t_cp m_cp < <(measure cp liste.asc kopie.asc)
  rm -f kopie.asc
  read -r t_files _ < <(measure sh -c 'cat liste.asc > kopie.txt && cat kopie.txt > kopie.csv && rm kopie.txt')
  rm -f kopie.csv
  read -r t_csv m_csv < <(measure "$cli" csv liste.asc)
  rm -f liste.csv  # every run writes a new file, as cp does
  read -r t_nuvi m_nuvi < <(measure "$cli" nuvi liste.asc)
  read -r t_check _ < <(measure "$cli" check liste.asc)
  echo "$t_cp $t_csv $t_nuvi $m_cp $m_csv $m_nuvi $t_files $t_check" >> rounds.txt
  awk -v r="$round" '{ printf "%-6s %9.3f %9.3f %9.3f %9.3f %9.3f %8.2f %8.2f %8.2f %10d %10d %10d\n",
                       r, $1, $7, $2, $3, $8, $7 / $1, $2 / $1, $3 / $1, $4, $5, $6 }' <(tail -n 1 rounds.txt)
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
csv_ratio=$(awk '{ print $2 / $1 }' rounds.txt | median)
nuvi_ratio=$(awk '{ print $3 / $1 }' rounds.txt | median)
files_ratio=$(awk '{ print $7 / $1 }' rounds.txt | median)
check_ratio=$(awk '{ print $8 / $2 }' rounds.txt | median)
csv_rss=$(awk '{ print $5 }' rounds.txt | sort -g | tail -n 1)
nuvi_rss=$(awk '{ print $6 }' rounds.txt | sort -g | tail -n 1)
echo
echo "median files/cp: $files_ratio   (the file work alone, with cat)"
echo "median csv/cp:  $csv_ratio   (target: at most 3)"
echo "median nuvi/cp: $nuvi_ratio   (target: at most 4.5)"
echo "median check/csv: $check_ratio   (target: at most 1)"
echo "peak RSS csv:   ${csv_rss} KiB, nuvi: ${nuvi_rss} KiB   (target: under 8192 KiB)"
