#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time.
#
#   fuzz/run.sh [build-folder]        (default: build-fuzz)
#
# POIWERK_FUZZ_SECONDS sets the time per target (default 60), POIWERK_FUZZ_CXX
# the compiler (default clang++; it must be clang for libFuzzer). New corpus
# entries go to <build-folder>/corpus-work/<target>, crash inputs to
# <build-folder>/fuzz-artifacts/<target>/; the checked-in seeds under
# fuzz/corpus/ are only read. Exits non-zero when a target finds a fault or
# the build fails.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build-fuzz}
seconds=${POIWERK_FUZZ_SECONDS:-60}
jobs=${POIWERK_FUZZ_BUILD_JOBS:-2}

cmake -S "$root" -B "$build" \
  -DCMAKE_CXX_COMPILER="${POIWERK_FUZZ_CXX:-clang++}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPOIWERK_FUZZ=ON -DPOIWERK_BUILD_UI=OFF -DPOIWERK_BUILD_TESTS=OFF
cmake --build "$build" -j "$jobs" --target poiwerk_fuzz_line_routines poiwerk_fuzz_convert_file \
  poiwerk_fuzz_poi_formats poiwerk_fuzz_readers poiwerk_fuzz_bmp

build=$(cd "$build" && pwd)
status=0

# The whole-run target works in a temporary folder of its own; libFuzzer
# ends without running exit handlers, so keep those folders in the build
# folder and clear them here.
export TMPDIR="$build/fuzz-tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
trap 'rm -rf "$TMPDIR"' EXIT

# run_target <name> <max_len>
run_target() {
  local name=$1 max_len=$2
  local work="$build/corpus-work/$name" artifacts="$build/fuzz-artifacts/$name"
  mkdir -p "$work" "$artifacts"
  echo "== $name: $seconds s, -max_len=$max_len"
  # The first folder receives new entries; the checked-in seeds (and any
  # regression-* inputs among them) are read and run first.
  if ! "$build/bin/poiwerk_fuzz_$name" \
      -max_total_time="$seconds" -max_len="$max_len" -timeout=20 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "$work" "$root/fuzz/corpus/$name"; then
    echo "== $name: FAILED (crash input under $artifacts)" >&2
    status=1
  fi
}

# Lines: long enough to pass the split's width threshold several times over.
run_target line_routines 1024
# Whole files: a few dozen lines; each input means four real conversion runs.
run_target convert_file 4096
# GPX, KML and OV2 records: a few lines in every format and both encodings.
run_target poi_formats 4096
# Files of the other formats (GPX, KML, KMZ, OV2, GPI), the first byte
# picking the reader: a few points each, a KMZ with a small KML inside.
run_target readers 8192
# A GPI's symbol: BMP files up to the largest one a symbol can be, and some.
run_target bmp 8192

exit "$status"
