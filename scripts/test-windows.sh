#!/usr/bin/env bash
# The Windows build and its tests: builds the static Qt for Windows when its
# cache is missing (scripts/build-qt-windows.sh), and the static Expat and
# minizip likewise (scripts/build-windows-deps.sh), cross-builds everything with
# MinGW-w64 into build-win (or BUILD_DIR), runs every test suite under Wine
# from CTest, uses poiwerk.exe itself once and compares the registry before
# and after (tests/desktop/windows_registry_check.sh), converts every real
# list with the Linux and the Windows poiwerk-cli and compares them byte for
# byte, and packs the Windows zip.
# The real lists are those of tests/data/realdata, and those of the folder
# named by POIWERK_REALDATA_EXTRA when it is set.
#   test-windows.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-win}"
cd "$root"

realdata="$root/tests/data/realdata"
extra="${POIWERK_REALDATA_EXTRA:-}"
# The window tests measure their texts with Liberation Sans, as on Linux.
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null ||
  [ ! -d /usr/src/googletest ] || [ ! -d /usr/share/fonts/truetype/liberation2 ] ||
  [ ! -f /usr/x86_64-w64-mingw32/lib/libz.a ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    g++-mingw-w64-x86-64-posix wine wine64 googletest fonts-liberation2 libz-mingw-w64-dev >/dev/null
fi
# Their progress stays on the output; the last line of each names its folder. (Not
# "tee /dev/stderr": that reopens a log file and truncates it.)
qt_out=$(mktemp)
bash scripts/build-qt-windows.sh | tee "$qt_out"
qt_windows=$(tail -n1 "$qt_out")
bash scripts/build-windows-deps.sh | tee "$qt_out"
deps_windows=$(tail -n1 "$qt_out")
rm -f "$qt_out"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_PREFIX_PATH="$qt_windows;$deps_windows" \
  -DPOIWERK_WERROR=ON "-DPOIWERK_REALDATA_DIR=$realdata" "-DPOIWERK_REALDATA_EXTRA=$extra" >/dev/null
cmake --build "$build" -j"$(nproc)"
# shellcheck source=scripts/wine-env.sh
. scripts/wine-env.sh "$build"
trap poiwerk_wine_stop EXIT
start=$(date +%s)
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
echo "tests under Wine: $(($(date +%s) - start)) s"

echo "== poiwerk.exe itself under Wine: used once, the registry as it was"
# A fresh prefix of its own on a private X server; POIWERK_WINE_SHOTS names a
# folder for its picture of the main window after the run.
status=0
bash tests/desktop/windows_registry_check.sh "$build/bin/poiwerk.exe" examples/stellplaetze-rhein.asc \
  "${POIWERK_WINE_SHOTS:-}" || status=$?
case "$status" in
0) ;;
77) echo "poiwerk.exe under Wine: skipped (no Xvfb, openbox or xdotool)" ;;
*) exit 1 ;;
esac

echo "== Real lists: Linux and Windows poiwerk-cli give the same bytes"
lists=("$realdata"/*)
if [ -n "$extra" ]; then
  if [ ! -d "$extra" ]; then
    echo "no real lists at $extra (POIWERK_REALDATA_EXTRA)" >&2
    exit 1
  fi
  lists+=("$extra"/*)
fi
if [ ! -x build/bin/poiwerk-cli ]; then
  cmake -S . -B build -DPOIWERK_WERROR=ON >/dev/null
fi
cmake --build build -j"$(nproc)" --target poiwerk-cli >/dev/null
linux_cli="$PWD/build/bin/poiwerk-cli"
windows_cli="$(cd "$build" && pwd)/bin/poiwerk-cli.exe"
work="$build/realdata-compare"
compared=0
refused=0
for list in "${lists[@]}"; do
  name=$(basename "$list")
  case "$name" in *.md) continue ;; esac
  for mode in csv nuvi asc gpx kml ov2; do
    rm -rf "$work" && mkdir -p "$work/linux" "$work/windows"
    cp "$list" "$work/linux/$name" && cp "$list" "$work/windows/$name"
    linux_status=0 windows_status=0
    (cd "$work/linux" && "$linux_cli" --yes "$mode" "$name" >../linux.out 2>../linux.err) ||
      linux_status=$?
    (cd "$work/windows" && wine "$windows_cli" --yes "$mode" "$name" \
      >../windows.out 2>../windows.err) || windows_status=$?
    # Both succeed, or both refuse alike (asc on a list that is not an
    # .asc file would replace another file).
    if [ "$linux_status" != "$windows_status" ]; then
      echo "$name $mode: exit status Linux $linux_status, Windows $windows_status" >&2
      cat "$work/linux.err" "$work/windows.err" >&2
      exit 1
    fi
    # Reports and messages differ only in their line ends (CR LF on Windows).
    for stream in out err; do
      if ! tr -d '\r' <"$work/windows.$stream" | cmp -s - "$work/linux.$stream"; then
        echo "$name $mode: standard $stream differs" >&2
        exit 1
      fi
    done
    [ "$linux_status" = 0 ] || refused=$((refused + 1))
    if ! diff -r "$work/linux" "$work/windows" >/dev/null; then
      echo "$name $mode: files differ between Linux and Windows" >&2
      diff -rq "$work/linux" "$work/windows" >&2 || true
      exit 1
    fi
    compared=$((compared + 1))
  done
done
rm -rf "$work"
echo "$compared runs alike on Linux and Windows ($refused of them refused alike)"

echo "== A full disk under Wine: the list stays whole"
# A small tmpfs as drive T: of the Wine prefix. The list fits, its scratch
# copy fits, the two together do not: asc must fail and leave the list as it was.
disk="$build/full-disk"
mkdir -p "$disk"
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=7000k tmpfs "$disk" 2>/dev/null; then
  awk 'BEGIN { for (i = 0; i < 200000; i++) print "8,1,47,2,\"Platz\"" }' >"$disk/liste.asc"
  cp "$disk/liste.asc" "$build/full-disk.expected"
  ln -sfn "$disk" "$WINEPREFIX/dosdevices/t:"
  status=0
  wine "$windows_cli" --yes asc 'T:\liste.asc' >"$build/full-disk.out" 2>"$build/full-disk.err" || status=$?
  left=$(cd "$disk" && ls)
  same=0
  cmp -s "$disk/liste.asc" "$build/full-disk.expected" || same=1
  rm -f "$WINEPREFIX/dosdevices/t:"
  umount "$disk"
  if [ "$status" != 1 ] || [ "$same" != 0 ] || [ "$left" != "$(printf 'liste.asc\nliste.txt')" ]; then
    echo "full disk under Wine: exit status $status, list unchanged: $([ "$same" = 0 ] && echo yes || echo no), left: $left" >&2
    cat "$build/full-disk.err" >&2
    exit 1
  fi
  echo "full disk: $(tr -d '\r' <"$build/full-disk.err")"
else
  echo "full disk under Wine: skipped (no tmpfs can be mounted here)"
fi

bash scripts/package-windows.sh "$build" >/dev/null
