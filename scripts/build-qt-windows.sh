#!/usr/bin/env bash
# Builds the static Qt for MinGW-w64 that the Windows build of Poiwerk links
# against, from Debian's own qt6-base source package of the same version as
# the installed host tools (qt6-base-dev), and only the parts we use: Core,
# Gui, Widgets, Test, the "windows" platform plugin, the "offscreen" one for
# the window tests, the Vista style and JPEG (the window's arrow picture).
#
# Where it goes: $POIWERK_QT_WINDOWS if set, else
#   /var/cache/poiwerk/qt6-<version>-mingw-static-<key> (when that is writable, as root)
#   ~/.cache/poiwerk/qt6-<version>-mingw-static-<key>   (otherwise; <key>: a digest of
#                                                        the build options below)
# It prints that folder as its last line. When the folder holds a finished
# build (its stamp file), it does nothing. A Qt built beforehand with exactly
# these options (see step 0) is unpacked there instead of being built.
#
# The source package comes from the archives the system already uses: their
# entries (apt's own source list and source parts, both one-line and deb822
# files) are copied into a private apt configuration inside the build folder
# as deb-src entries, Signed-By and the other options kept, so the source is
# verified as the system's packages are (scripts/debian-source.sh). The
# system's sources are left as they are.
#
#   build-qt-windows.sh                 build (or find) the static Qt
#   build-qt-windows.sh --source-only   fetch and unpack the source, print its folder
#
# Environment: POIWERK_QT_WINDOWS (cache folder), POIWERK_JOBS (parallel jobs,
# default: number of processors), POIWERK_QT_PREBUILT (the folder of a Qt
# built beforehand, default ../shared/qt-windows beside the clone).
set -euo pipefail
source_only=0
case "${1:-}" in
  --source-only) source_only=1 ;;
  "") ;;
  *)
    echo "usage: build-qt-windows.sh [--source-only]" >&2
    exit 2
    ;;
esac
project=$(cd "$(dirname "$0")/.." && pwd)

full_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)
if [ -z "$full_version" ]; then
  echo "qt6-base-dev is not installed (bash scripts/install-deps.sh installs it)" >&2
  exit 1
fi
version=${full_version#*:}
version=${version%%[+-]*}

# What this Qt is built with: static, release, only what Poiwerk uses. Known
# snags of 6.4.2: Debian's tarball has no src/3rdparty/wintab (tablet events
# off); with OpenGL off the windows plugin needs dynamic GL off too; Direct2D
# stays on, the windows plugin's DirectWrite font database needs it to link,
# but the separate direct2d platform plugin (direct2d1_1) is not built. The
# cache folder's name carries a short digest of this list, so a changed list
# builds a new Qt beside the old one instead of reusing it.
features=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=OFF
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_xml=OFF -DFEATURE_dbus=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF
  -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF
  -DFEATURE_tabletevent=OFF
  -DFEATURE_direct2d=ON -DFEATURE_direct2d1_1=OFF
  -DFEATURE_icu=OFF -DFEATURE_zstd=OFF -DFEATURE_gif=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_sql_sqlite=OFF
)
features_key=$(printf '%s\n' "${features[@]}" | sha256sum | cut -c1-8)

if [ -n "${POIWERK_QT_WINDOWS:-}" ]; then
  cache=$POIWERK_QT_WINDOWS
elif mkdir -p /var/cache/poiwerk 2>/dev/null && [ -w /var/cache/poiwerk ]; then
  cache=/var/cache/poiwerk/qt6-$version-mingw-static-$features_key
else
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/poiwerk/qt6-$version-mingw-static-$features_key
fi
stamp=$cache/poiwerk-qt-built
# One build at a time: a second call waits for the first and then finds the
# finished Qt (or goes on where the first one stopped).
mkdir -p "$(dirname "$cache")"
exec 9>"$cache.lock"
if ! flock -n 9; then
  echo "Another build of this Qt is running; waiting for it."
  flock 9
fi
if [ -f "$stamp" ]; then
  echo "Static Qt $version for Windows is already built."
  echo "$cache"
  exit 0
fi

# 0. A Qt built beforehand with exactly these options (its name carries the
# version and the options' digest) is taken instead of building it, when its
# checksum matches: in the folder POIWERK_QT_PREBUILT, else in the folder
# shared/qt-windows beside the project's clone, where there is one.
prebuilt_name=qt6-$version-mingw-static-$features_key
prebuilt_dir=${POIWERK_QT_PREBUILT:-$project/../shared/qt-windows}
prebuilt=$prebuilt_dir/$prebuilt_name.tar.xz
if [ -f "$prebuilt" ] && [ -f "$prebuilt.sha256" ]; then
  expected=$(cut -d' ' -f1 "$prebuilt.sha256")
  actual=$(sha256sum "$prebuilt" | cut -d' ' -f1)
  if [ "$expected" = "$actual" ]; then
    echo "Unpacking the prebuilt static Qt $prebuilt_name (sha256 $actual)"
    unpacked=$(mktemp -d "$(dirname "$cache")/unpack.XXXXXX")
    if tar -xJf "$prebuilt" -C "$unpacked" && [ -f "$unpacked/$prebuilt_name/poiwerk-qt-built" ]; then
      rm -rf "$cache"
      mv "$unpacked/$prebuilt_name" "$cache"
      rm -rf "$unpacked"
      echo "$cache"
      exit 0
    fi
    rm -rf "$unpacked"
    echo "The prebuilt Qt $prebuilt does not unpack to $prebuilt_name with its stamp file." >&2
  else
    echo "The prebuilt Qt $prebuilt does not match its sha256 ($actual)." >&2
  fi
fi
echo "== no matching prebuilt Qt: building it, about 40 minutes on two cores =="

# Tools: the cross compiler, the host Qt tools (moc, rcc, uic) of the same
# version, dpkg-source for unpacking, ninja.
needed=(g++-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools dpkg-dev ninja-build cmake)
# shellcheck source=scripts/debian-source.sh
. "$project/scripts/debian-source.sh"
poiwerk_install_missing "${needed[@]}"

jobs=${POIWERK_JOBS:-$(nproc)}
work=$cache.build
mkdir -p "$work"
start=$(date +%s)

# 1. The source package, through a private apt configuration whose entries
# are the system's own, turned into deb-src entries (scripts/debian-source.sh).
source_dir=$(find "$work/source" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' 2>/dev/null | head -n1 || true)
if [ -z "$source_dir" ] || [ ! -f "$work/source/unpacked" ]; then
  echo "== Fetching Debian's qt6-base $full_version source package"
  rm -rf "$work/source" "$work/apt"
  poiwerk_fetch_source "$work/apt" "$work/source" "qt6-base=$full_version"
  touch "$work/source/unpacked"
  source_dir=$(find "$work/source" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
fi
echo "Source: $source_dir"
if [ "$source_only" = 1 ]; then
  echo "$source_dir"
  exit 0
fi

# 2. Configure, with the features chosen above.
host_cmake_dir=$(dirname "$(dirname "$(dpkg -L qt6-base-dev | grep -m1 '/Qt6HostInfo/Qt6HostInfoConfig.cmake$')")")
options=(
  -DCMAKE_TOOLCHAIN_FILE="$work/mingw-w64.cmake"
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir"
  -DCMAKE_INSTALL_PREFIX="$cache"
  "${features[@]}"
)
# An interrupted build with the same options goes on where it stopped.
if [ -f "$work/build/build.ninja" ] && [ -f "$work/build/poiwerk-options" ] &&
   [ "$(cat "$work/build/poiwerk-options")" = "$(printf '%s\n' "${options[@]}")" ]; then
  echo "== Going on with the interrupted build in $work/build"
else
  echo "== Configuring (log: $work/configure.log)"
  rm -rf "$work/build"
  # The project's toolchain file, copied so that the build does not depend
  # on the clone it was started from.
  cp "$project/cmake/mingw-w64.cmake" "$work/mingw-w64.cmake"
  cmake -S "$source_dir" -B "$work/build" -G Ninja "${options[@]}" >"$work/configure.log" 2>&1 || {
    tail -n 40 "$work/configure.log" >&2
    echo "Configuring Qt failed; the whole log is $work/configure.log" >&2
    exit 1
  }
  printf '%s\n' "${options[@]}" >"$work/build/poiwerk-options"
  echo "Configured in $(($(date +%s) - start)) s"
fi

# 3. Build and install, with ninja's step counter as progress.
echo "== Building with $jobs jobs"
NINJA_STATUS="[%f/%t %es] " cmake --build "$work/build" -j"$jobs"
cmake --install "$work/build" >/dev/null
echo "Qt $version for Windows: $full_version, built in $(($(date +%s) - start)) s" >"$stamp"
rm -rf "$work"
echo "Built in $(($(date +%s) - start)) s; $(du -sh "$cache" | cut -f1) installed."
echo "$cache"
