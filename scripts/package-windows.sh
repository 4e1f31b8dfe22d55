#!/usr/bin/env bash
# Packs the Windows download poiwerk-<version>-windows-x64.zip: poiwerk.exe,
# poiwerk-cli.exe and a German read-me, in one folder poiwerk-<version>.
# Builds what is missing first: the static Qt for Windows
# (scripts/build-qt-windows.sh, kept in its cache), the static Expat and
# minizip (scripts/build-windows-deps.sh, cached beside it) and the Windows
# build.
#   package-windows.sh [BUILD_DIR]    default: build-windows; the zip goes there
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(mkdir -p "${1:-$root/build-windows}" && cd "${1:-$root/build-windows}" && pwd)"

# Its progress stays on the output; its last line names the Qt folder.
qt_out=$(mktemp)
bash "$root/scripts/build-qt-windows.sh" | tee "$qt_out" >&2
qt=$(tail -n1 "$qt_out")
bash "$root/scripts/build-windows-deps.sh" | tee "$qt_out" >&2
deps=$(tail -n1 "$qt_out")
rm -f "$qt_out"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_PREFIX_PATH="$qt;$deps" -DPOIWERK_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target poiwerk poiwerk-cli

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
name=poiwerk-$version
stage="$build/package/$name"
rm -rf "$build/package"
mkdir -p "$stage"
cp "$build/bin/poiwerk.exe" "$build/bin/poiwerk-cli.exe" "$stage/"
# The read-me for Notepad: UTF-8 with a byte-order mark, CR LF line ends.
{
  printf '\xef\xbb\xbf'
  sed -e "s/@VERSION@/$version/" -e 's/$/\r/' "$root/packaging/windows/LIESMICH.txt"
} >"$stage/LIESMICH.txt"

zip="$build/$name-windows-x64.zip"
rm -f "$zip"
(cd "$build/package" && cmake -E tar cf "$zip" --format=zip --mtime="2000-01-01 00:00:00" \
  "$name/poiwerk.exe" "$name/poiwerk-cli.exe" "$name/LIESMICH.txt")
ls -l "$stage"
echo "$zip"
