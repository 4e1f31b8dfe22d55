#!/usr/bin/env bash
# Compares two builds of poiwerk-cli byte for byte: every real list
# (tests/data/realdata), every golden list and the benchmark's list (in
# Windows-1252 as the list maker writes it, and in UTF-8) in every mode:
# csv, nuvi and asc (with --yes), gpx, kml, ov2 and gpi, each also with
# --report; --teilen 2000 for gpx, kml and ov2; and check. Each run takes a
# fresh copy of the list in a folder of its own; what is compared is every
# file left in the folder, stdout, stderr (the folder's path replaced by
# <ORDNER>) and the exit code. Prints one line per difference and a
# summary; exits 0 when the two agree everywhere.
#   bash bench/compare.sh OLD_CLI NEW_CLI [BUILD_DIR] [LINES]
# BUILD_DIR holds the list maker (built there when missing; default build),
# LINES the benchmark list's length (default 2000000, about 177 MB).
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 4 ]; then
  echo "usage: bash bench/compare.sh OLD_CLI NEW_CLI [BUILD_DIR] [LINES]" >&2
  exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
cd "$(dirname "$0")/.."
build=${3:-build}
lines=${4:-2000000}
for cli in "$old" "$new"; do
  [ -x "$cli" ] || { echo "not a program: $cli" >&2; exit 2; }
done
make_list=$build/bin/poiwerk-bench-make-list
[ -x "$make_list" ] || cmake --build "$build" --target poiwerk-bench-make-list >/dev/null
make_list=$(realpath "$make_list")

work=$(mktemp -d "${TMPDIR:-/tmp}/poiwerk-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The lists, each under the name it has in its run.
mkdir "$work/lists"
lists=()
for list in tests/data/realdata/*.asc tests/data/realdata/*.csv tests/golden/*.asc; do
  lists+=("$(realpath "$list")")
done
"$make_list" "$lines" > "$work/lists/bench.asc"
iconv -f WINDOWS-1252 -t UTF-8 "$work/lists/bench.asc" > "$work/lists/bench-utf8.asc"
lists+=("$work/lists/bench.asc" "$work/lists/bench-utf8.asc")

# The runs: the command line before the list.
runs=()
for mode in csv nuvi asc; do runs+=("--yes $mode" "--report --yes $mode"); done
for mode in gpx kml ov2 gpi; do runs+=("$mode" "--report $mode"); done
for mode in gpx kml ov2; do runs+=("--teilen 2000 $mode"); done
runs+=(check)

# Runs one binary ($1) with the arguments $2 on a fresh copy of the list $3
# in the folder $4, and leaves there, beside the list's outputs, its stdout,
# stderr (the folder's path replaced) and exit code in files of their own
# in $4.run.
run_one() {
  local cli=$1 args=$2 list=$3 dir=$4 code=0
  mkdir "$dir" "$dir.run"
  cp "$list" "$dir/"
  # shellcheck disable=SC2086  # the arguments are words
  (cd "$dir" && "$cli" $args "$dir/$(basename "$list")" > "$dir.run/stdout" 2> "$dir.run/stderr") || code=$?
  echo "$code" > "$dir.run/exit"
  local pattern
  pattern=$(printf '%s' "$dir" | sed 's/[][\.*^$|]/\\&/g')
  sed -i "s|$pattern|<ORDNER>|g" "$dir.run/stdout" "$dir.run/stderr"
}

differences=0
compared=0
runs_differing=0
differ() {
  echo "$1"
  differences=$((differences + 1))
}
# Where the files $1 (old) and $2 (new) part, in cmp's words.
where() {
  local said
  said=$(cmp "$1" "$2" 2>&1 | head -n 1) || true
  case $said in
    *"EOF on $1"*) echo "the old one ends after ${said##* after }" ;;
    *"EOF on $2"*) echo "the new one ends after ${said##* after }" ;;
    *) echo "from ${said##*differ: }" ;;
  esac
}
for list in "${lists[@]}"; do
  name=$(basename "$list")
  for args in "${runs[@]}"; do
    what="$name: $args"
    rm -rf "$work/old" "$work/old.run" "$work/new" "$work/new.run"
    run_one "$old" "$args" "$list" "$work/old"
    run_one "$new" "$args" "$list" "$work/new"
    compared=$((compared + 1))
    before=$differences
    for stream in exit stdout stderr; do
      if ! cmp -s "$work/old.run/$stream" "$work/new.run/$stream"; then
        if [ "$stream" = exit ]; then
          differ "$what: exit code $(cat "$work/old.run/exit") (old) and $(cat "$work/new.run/exit") (new)"
        else
          differ "$what: $stream differs ($(where "$work/old.run/$stream" "$work/new.run/$stream"))"
        fi
      fi
    done
    (cd "$work/old" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort) > "$work/old.run/files"
    (cd "$work/new" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort) > "$work/new.run/files"
    while IFS= read -r file; do differ "$what: only the old one left $file"; done \
      < <(LC_ALL=C comm -23 "$work/old.run/files" "$work/new.run/files")
    while IFS= read -r file; do differ "$what: only the new one left $file"; done \
      < <(LC_ALL=C comm -13 "$work/old.run/files" "$work/new.run/files")
    while IFS= read -r file; do
      [ -f "$work/old/$file" ] || continue  # a folder: its files are listed too
      if ! cmp -s "$work/old/$file" "$work/new/$file"; then
        differ "$what: $file differs ($(where "$work/old/$file" "$work/new/$file"))"
      fi
    done < <(LC_ALL=C comm -12 "$work/old.run/files" "$work/new.run/files")
    [ "$differences" -eq "$before" ] || runs_differing=$((runs_differing + 1))
  done
done

echo "${#lists[@]} lists, $compared runs of each binary: $runs_differing runs differ ($differences differences)"
[ "$differences" -eq 0 ]
