#!/usr/bin/env bash
# Benchmark: poiwerk-cli csv, nuvi and gpi on a list of about 170 MB against the
# bare file work of a run, done with cat: copy the list to a scratch file,
# copy that to the output, delete the scratch file ("files"). A run also
# flushes its output to disk before it renames it over the old one, which
# cat does not; "flushed" is the same file work with that flush (sync on
# the output), and the ratios are given against both. cp, --report csv and
# check are measured in the same rounds. Prints every round, the median
# wall-time ratios and the peak resident memory (GNU time).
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

# One measurement: its time and peak memory go to t[$1] and m[$1]; every
# command that writes a file finds none there (cp and every run write new
# files), and what it wrote is removed behind it.
declare -A t m
step() {
  local out
  case $1 in
    cp) out=$(measure cp liste.asc kopie.asc) ;;
    files) out=$(measure sh -c 'cat liste.asc > kopie.txt && cat kopie.txt > kopie.csv && rm kopie.txt') ;;
    flushed) out=$(measure sh -c 'cat liste.asc > kopie.txt && cat kopie.txt > kopie.csv && sync kopie.csv && rm kopie.txt') ;;
    csv) out=$(measure "$cli" csv liste.asc) ;;
    nuvi) out=$(measure "$cli" nuvi liste.asc) ;;
    gpi) out=$(measure "$cli" gpi liste.asc) ;;
    report) out=$(measure "$cli" --report csv liste.asc) ;;  # its report thrown away
    check) out=$(measure "$cli" check liste.asc) ;;
  esac
  read -r "t[$1]" "m[$1]" <<< "$out"
  rm -f kopie.asc kopie.csv liste.csv liste.gpi
}

# rounds.txt: cp files flushed csv nuvi report check (seconds), then csv
# nuvi report (peak KiB), then gpi (seconds, peak KiB). Each round takes the steps in an order of its
# own, shuffled with the round's number as the seed, so that no measurement
# always follows the same one: what a step leaves the disk and the memory
# to do (freed blocks, write-back) falls on different others from round to
# round. (Rotating one order would not do that: every step would still
# follow the same step.)
steps=(cp files flushed csv nuvi report check gpi)
printf '%-5s %6s %7s %7s %6s %6s %8s %7s %7s %8s %7s %8s %8s %8s %8s %6s %8s\n' round cp_s files_s flush_s \
  csv_s nuvi_s report_s check_s csv/fil nuvi/fil csv/flu nuvi/flu csv_KiB nuvi_KiB rep_KiB gpi_s gpi_KiB
: > rounds.txt
rm -f kopie.asc kopie.csv liste.csv liste.gpi
for round in $(seq 1 "$rounds"); do
  for name in $(printf '%s\n' "${steps[@]}" |
                awk -v seed="$round" 'BEGIN { srand(seed) } { print rand(), $0 }' | sort -g | cut -d' ' -f2); do
    step "$name"
  done
  t_cp=${t[cp]} t_files=${t[files]} t_flushed=${t[flushed]} t_csv=${t[csv]} t_nuvi=${t[nuvi]}
  t_report=${t[report]} t_check=${t[check]} m_csv=${m[csv]} m_nuvi=${m[nuvi]} m_report=${m[report]}
  t_gpi=${t[gpi]} m_gpi=${m[gpi]}
  echo "$t_cp $t_files $t_flushed $t_csv $t_nuvi $t_report $t_check $m_csv $m_nuvi $m_report $t_gpi $m_gpi" \
    >> rounds.txt
  awk -v r="$round" '{ printf "%-5s %6.3f %7.3f %7.3f %6.3f %6.3f %8.3f %7.3f %7.2f %8.2f %7.2f %8.2f %8d %8d %8d %6.3f %8d\n",
                       r, $1, $2, $3, $4, $5, $6, $7, $4 / $2, $5 / $2, $4 / $3, $5 / $3, $8, $9, $10, $11, $12 }' \
    <(tail -n 1 rounds.txt)
done

ratio() { awk "{ print \$$1 / \$$2 }" rounds.txt | median; }
seconds() { awk "{ print \$$1 }" rounds.txt | median; }
echo
echo "median seconds: cp $(seconds 1), files $(seconds 2), flushed $(seconds 3), csv $(seconds 4)," \
  "nuvi $(seconds 5), --report csv $(seconds 6), check $(seconds 7), gpi $(seconds 11)"
echo "medians, against the bare file work of a run      files   flushed"
printf '  %-46s %7.2f %9.2f\n' "cp" "$(ratio 1 2)" "$(ratio 1 3)"
printf '  %-46s %7.2f %9.2f\n' "csv (target: at most 1.5)" "$(ratio 4 2)" "$(ratio 4 3)"
printf '  %-46s %7.2f %9.2f\n' "nuvi (target: at most 2.0)" "$(ratio 5 2)" "$(ratio 5 3)"
printf '  %-46s %7.2f %9.2f\n' "gpi (target: at most 1.6)" "$(ratio 11 2)" "$(ratio 11 3)"
echo "  and against csv:"
echo "  report/csv:   $(ratio 6 4)"
echo "  check/csv:    $(ratio 7 4)"
echo "peak RSS csv: $(awk '{ print $8 }' rounds.txt | sort -g | tail -n 1) KiB," \
  "nuvi: $(awk '{ print $9 }' rounds.txt | sort -g | tail -n 1) KiB," \
  "--report csv: $(awk '{ print $10 }' rounds.txt | sort -g | tail -n 1) KiB," \
  "gpi: $(awk '{ print $12 }' rounds.txt | sort -g | tail -n 1) KiB   (target: under 8192 KiB)"
