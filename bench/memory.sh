#!/usr/bin/env bash
# Benchmark: peak resident memory of poiwerk-cli on one very long line (a
# list without line ends), in every mode (GPX, KML, OV2 and GPI too), against the
# line's own size. The run should hold at most about the line and its
# converted form (2x).
# Then the same for an ordinary list, which should stay under 8 MiB.
#   bash bench/memory.sh [BUILD_DIR] [MIB]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
mib=${2:-600}
source bench/common.sh
bench_setup memory

# One POI line of MIB MiB: coordinates, then a text of words, no line end.
# A hyphen makes the nuvi split insert its blank; the text is far too wide,
# so nuvi mode splits it.
{
  printf '8,1,47,2,"Stell-'
  yes 'platz am See' | tr '\n' ' ' | head -c $((mib * 1048576 - 20)) || true  # yes ends on SIGPIPE
  printf '"'
} > line.asc
bytes=$(stat -c %s line.asc)
echo "one line of $bytes bytes ($mib MiB)"
printf '%-6s %12s %8s\n' mode peak_KiB x_line
for mode in csv nuvi asc gpx kml ov2 gpi; do
  cp line.asc liste.asc
  /usr/bin/time -f %M -o rss.txt "$cli" --yes "$mode" liste.asc >/dev/null
  awk -v m="$mode" -v k="$(cat rss.txt)" -v b="$bytes" 'BEGIN { printf "%-6s %12d %8.2f\n", m, k, k * 1024 / b }'
  rm -f liste.asc liste.csv liste.gpx liste.kml liste.ov2 liste.gpi
done
rm -f line.asc

"$make_list" 2000000 > liste.asc
echo "ordinary list of $(stat -c %s liste.asc) bytes"
for mode in csv nuvi asc gpx kml ov2 gpi; do
  /usr/bin/time -f %M -o rss.txt "$cli" --yes "$mode" liste.asc >/dev/null
  printf '%-6s %12d KiB   (target: under 8192 KiB)\n' "$mode" "$(cat rss.txt)"
done
