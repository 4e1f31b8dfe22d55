#!/usr/bin/env bash
# The Windows build and its tests: builds the static Qt for Windows when its
# cache is missing (scripts/build-qt-windows.sh), cross-builds everything with
# MinGW-w64 into build-win (or BUILD_DIR), runs every test suite under Wine
# from CTest and packs the Windows zip.
#   test-windows.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-win}"
cd "$root"

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    g++-mingw-w64-x86-64-posix wine wine64 >/dev/null
fi
qt_windows=$(bash scripts/build-qt-windows.sh | tee /dev/stderr | tail -n1)
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_PREFIX_PATH="$qt_windows" \
  -DPOIWERK_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
# shellcheck source=scripts/wine-env.sh
. scripts/wine-env.sh "$build"
trap poiwerk_wine_stop EXIT
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
bash scripts/package-windows.sh "$build" >/dev/null
