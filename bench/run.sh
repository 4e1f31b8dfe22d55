#!/usr/bin/env bash
# Benchmark: every mode of poiwerk-cli on a list of about 170 MB against the
# file work a run cannot skip ("durable", bench/durable.cpp, one process as
# a run is): the list copied in the run's blocks to a scratch file and to a
# new file, the new file flushed to disk and renamed to the output, the
# folder flushed, the scratch file deleted, the folder flushed again. That
# is what a run does besides converting, so a mode's ratio to it is what
# the conversion costs. --report csv and check are given against csv. Each
# round takes the steps in an order of its own; prints every round, the
# median wall-time ratios and the peak resident memory (GNU time).
#   bash bench/run.sh [BUILD_DIR] [ROUNDS] [LINES]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
rounds=${2:-7}
lines=${3:-2000000}
source bench/common.sh
bench_setup bench
"$make_list" "$lines" > liste.asc
echo "input: $(stat -c %s liste.asc) bytes, $lines lines"

# The modes, each with its goal against the durable file work.
modes=(csv nuvi gpx kml ov2 gpi)
declare -A goal=([csv]=1.1 [nuvi]=1.3 [gpx]=1.6 [kml]=1.6 [ov2]=1.6 [gpi]=1.6)
steps=(durable "${modes[@]}" report check)

# One measurement: its time and peak memory go to t[$1] and m[$1]; every
# command that writes a file finds none there, and what it wrote is removed
# behind it.
declare -A t m
step() {
  local out
  case $1 in
    durable) out=$(measure "$durable" liste.asc kopie.csv) ;;
    report) out=$(measure "$cli" --report csv liste.asc) ;;  # its report thrown away
    check) out=$(measure "$cli" check liste.asc) ;;
    *) out=$(measure "$cli" "$1" liste.asc) ;;
  esac
  read -r "t[$1]" "m[$1]" <<< "$out"
  rm -f kopie.csv liste.csv liste.gpx liste.kml liste.ov2 liste.gpi
}

# rounds.txt: one line a round, "seconds peak_KiB" for each step in the
# order of `steps`. The order of the steps in a round is shuffled with the
# round's number as the seed, so that no measurement always follows the
# same one: what a step leaves the disk and the memory to do (freed blocks,
# write-back) falls on different others from round to round.
: > rounds.txt
rm -f kopie.csv liste.csv
for round in $(seq 1 "$rounds"); do
  for name in $(printf '%s\n' "${steps[@]}" |
                awk -v seed="$round" 'BEGIN { srand(seed) } { print rand(), $0 }' | sort -g | cut -d' ' -f2); do
    step "$name"
  done
  row=""
  for name in "${steps[@]}"; do row+="${t[$name]} ${m[$name]} "; done
  echo "$row" >> rounds.txt
  line="round $round:"
  for name in "${steps[@]}"; do line+=" $name ${t[$name]}"; done
  echo "$line"
done

column_of() {  # the column of the step's seconds in rounds.txt
  local i
  for i in "${!steps[@]}"; do [ "${steps[$i]}" = "$1" ] && echo $((2 * i + 1)); done
}
ratio() { awk -v a="$(column_of "$1")" -v b="$(column_of "$2")" '{ print $a / $b }' rounds.txt | median; }
seconds() { awk -v a="$(column_of "$1")" '{ print $a }' rounds.txt | median; }
peak() { awk -v a="$(($(column_of "$1") + 1))" '{ print $a }' rounds.txt | sort -g | tail -n 1; }

echo
line="median seconds:"
for name in "${steps[@]}"; do line+=" $name $(seconds "$name")"; done
echo "$line"
echo "medians of the per-round ratios to the durable file work (goal), and peak memory (goal: under 8192 KiB)"
printf '  %-8s %8s %8s %10s\n' mode durable goal peak_KiB
for mode in "${modes[@]}"; do
  printf '  %-8s %8.2f %8s %10d\n' "$mode" "$(ratio "$mode" durable)" "${goal[$mode]}" "$(peak "$mode")"
done
echo "against csv: --report csv $(ratio report csv) (peak $(peak report) KiB), check $(ratio check csv)"
