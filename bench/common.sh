# What the benchmarks share; sourced by them from the project root, once
# they have set `build`.

# Builds poiwerk-cli, the list maker and the durable floor in $build, sets
# `cli`, `make_list` and `durable` to them, and goes into a new temporary
# folder ($1 names it), which is removed on exit.
bench_setup() {
  [ -x /usr/bin/time ] || bash scripts/install-deps.sh
  cmake --build "$build" --target poiwerk-cli poiwerk-bench-make-list poiwerk-bench-durable -j"$(nproc)" >/dev/null
  cli=$(realpath "$build/bin/poiwerk-cli")
  make_list=$(realpath "$build/bin/poiwerk-bench-make-list")
  durable=$(realpath "$build/bin/poiwerk-bench-durable")
  work=$(mktemp -d "${TMPDIR:-/tmp}/poiwerk-$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  cd "$work"
}

# Runs a command once; prints "seconds peak_kib" (GNU time). Every
# measurement starts with nothing left to write back: without the sync, the
# previous command's dirty pages go to disk during the next one.
measure() {
  local start end
  sync
  start=$EPOCHREALTIME
  /usr/bin/time -f %M -o rss.txt "$@" >/dev/null 2>&1
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" -v m="$(cat rss.txt)" 'BEGIN { printf "%.4f %d\n", e - s, m }'
}

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
