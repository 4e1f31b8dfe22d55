#!/usr/bin/env bash
# Builds the static libraries for MinGW-w64 that the Windows build of Poiwerk
# reads XML and ZIP files with, from Debian's own source packages of the same
# versions as the installed Linux ones:
#   Expat    from the expat source package of libexpat1-dev
#   minizip  from zlib's contrib/minizip, the source package of zlib1g-dev
# zlib itself is Debian's libz-mingw-w64-dev, installed here when missing.
# The source packages come from the archives the system already uses, as the
# static Qt's does (scripts/debian-source.sh).
#
# Where it goes: $POIWERK_WINDOWS_DEPS if set, else beside the static Qt in
#   /var/cache/poiwerk/  (when that is writable, as root)
#   ~/.cache/poiwerk/    (otherwise)
# in a folder named by the versions and a digest of the build options below.
# It prints that folder as its last line: pass it in CMAKE_PREFIX_PATH. When
# the folder holds a finished build (its stamp file), it does nothing.
#
# Environment: POIWERK_WINDOWS_DEPS (the folder), POIWERK_JOBS (parallel
# jobs, default: number of processors).
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)

# Tools: the cross compiler, dpkg-source for unpacking, ninja, and zlib for
# Windows.
needed=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev ninja-build cmake)
# shellcheck source=scripts/debian-source.sh
. "$project/scripts/debian-source.sh"
poiwerk_install_missing "${needed[@]}"

# The source packages and versions of the installed Linux libraries.
source_of() { # BINARY_PACKAGE: prints source=version
  local source
  source=$(dpkg-query -W -f='${source:Package}=${source:Version}' "$1" 2>/dev/null || true)
  if [ -z "$source" ] || [ "$source" = "=" ]; then
    echo "$1 is not installed (bash scripts/install-deps.sh run installs it)" >&2
    return 1
  fi
  echo "$source"
}
expat_source=$(source_of libexpat1-dev)
zlib_source=$(source_of zlib1g-dev)
expat_version=${expat_source#*=}
zlib_version=${zlib_source#*=}
zlib_version=${zlib_version#*:}

# How they are built. Expat: the library alone, static, with Debian's own
# choices (XML_DTD, XML_NS, the allocation tracking XML_GE that guards against
# amplification). A known snag: Debian's patches test "#if XML_DTD == 1", but
# the CMake build writes XML_DTD defined empty into expat_config.h, so it is
# set to 1 there. The program turns entity handling off at run time
# (XML_SetParamEntityParsing with XML_PARAM_ENTITY_PARSING_NEVER, no external
# entity handler). minizip: ioapi, unzip, zip and mztools, and iowin32 as on
# Windows, compiled as Debian's Makefile.am lists them, without the demo
# programs. The folder's name carries a digest of these lists and of the
# compiler's version, so a change builds anew beside the old build.
expat_options=(
  -DCMAKE_BUILD_TYPE=Release
  -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF
  -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF
  -DEXPAT_BUILD_PKGCONFIG=OFF -DEXPAT_DTD=ON -DEXPAT_NS=ON -DEXPAT_RELEASE_POSTFIX=
)
expat_config_edits=('s/^#define XML_DTD$/#define XML_DTD 1/'
  's|^#endif // ndef EXPAT_CONFIG_H|#define XML_GE 1\n&|')
minizip_sources=(ioapi.c mztools.c unzip.c zip.c iowin32.c)
minizip_headers=(crypt.h ioapi.h mztools.h unzip.h zip.h iowin32.h)
minizip_flags=(-O2 -DNDEBUG)
compiler=x86_64-w64-mingw32-gcc-posix
compiler_version=$($compiler -dumpfullversion)
options_key=$(printf '%s\n' "${expat_options[@]}" "${expat_config_edits[@]}" "${minizip_sources[@]}" \
  "${minizip_headers[@]}" "${minizip_flags[@]}" "$compiler_version" | sha256sum | cut -c1-8)

name=expat-$expat_version-minizip-$zlib_version-mingw-static-$options_key
if [ -n "${POIWERK_WINDOWS_DEPS:-}" ]; then
  prefix=$POIWERK_WINDOWS_DEPS
elif mkdir -p /var/cache/poiwerk 2>/dev/null && [ -w /var/cache/poiwerk ]; then
  prefix=/var/cache/poiwerk/$name
else
  prefix=${XDG_CACHE_HOME:-$HOME/.cache}/poiwerk/$name
fi
stamp=$prefix/poiwerk-deps-built
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
if ! flock -n 9; then
  echo "Another build of these libraries is running; waiting for it."
  flock 9
fi
if [ -f "$stamp" ]; then
  echo "Expat $expat_version and minizip of zlib $zlib_version for Windows are already built."
  echo "$prefix"
  exit 0
fi

jobs=${POIWERK_JOBS:-$(nproc)}
work=$prefix.build
start=$(date +%s)
rm -rf "$work" "$prefix"
mkdir -p "$work"

# 1. The source packages.
for source in "$expat_source" "$zlib_source"; do
  echo "== Fetching Debian's ${source%%=*} ${source#*=} source package"
  if ! poiwerk_fetch_source "$work/apt" "$work/source" "$source" >"$work/fetch.log" 2>&1; then
    cat "$work/fetch.log" >&2
    echo "The archive has no source of ${source%%=*} ${source#*=}, the version installed here;" >&2
    echo "bring the Linux package up to the archive's version first (bash scripts/install-deps.sh run)." >&2
    exit 1
  fi
done
expat_dir=$(find "$work/source" -mindepth 1 -maxdepth 1 -type d -name 'expat-*' | head -n1)/expat
zlib_dir=$(find "$work/source" -mindepth 1 -maxdepth 1 -type d -name 'zlib-*' | head -n1)

# 2. Expat, with the project's toolchain file.
echo "== Building Expat"
cmake -S "$expat_dir" -B "$work/expat" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$project/cmake/mingw-w64.cmake" \
  -DCMAKE_INSTALL_PREFIX="$prefix" "${expat_options[@]}" >"$work/expat-configure.log" 2>&1 || {
  tail -n 40 "$work/expat-configure.log" >&2
  exit 1
}
config_header=$work/expat/expat_config.h
for edit in "${expat_config_edits[@]}"; do
  sed -i -e "$edit" "$config_header"
done
if ! grep -qx '#define XML_DTD 1' "$config_header" || ! grep -qx '#define XML_GE 1' "$config_header"; then
  echo "expat_config.h does not define XML_DTD and XML_GE as 1 after the edit" >&2
  exit 1
fi
cmake --build "$work/expat" -j"$jobs" >"$work/expat-build.log" 2>&1 || {
  tail -n 40 "$work/expat-build.log" >&2
  exit 1
}
cmake --install "$work/expat" >/dev/null

# 3. minizip, against the zlib of libz-mingw-w64-dev.
echo "== Building minizip"
minizip_dir=$zlib_dir/contrib/minizip
mkdir -p "$work/minizip" "$prefix/lib" "$prefix/include/minizip"
objects=()
for source in "${minizip_sources[@]}"; do
  $compiler "${minizip_flags[@]}" -c "$minizip_dir/$source" -o "$work/minizip/${source%.c}.o"
  objects+=("$work/minizip/${source%.c}.o")
done
x86_64-w64-mingw32-ar rcs "$prefix/lib/libminizip.a" "${objects[@]}"
for header in "${minizip_headers[@]}"; do
  cp "$minizip_dir/$header" "$prefix/include/minizip/"
done
mkdir -p "$prefix/share/licenses"
cp "$expat_dir/COPYING" "$prefix/share/licenses/expat.txt"
# minizip's conditions are zlib's.
{
  sed -n '/Copyright (C) 1998/,/Condition of use/p' "$minizip_dir/unzip.h"
  echo
  cat "$zlib_dir/LICENSE"
} >"$prefix/share/licenses/minizip.txt"

echo "Expat $expat_version and minizip of zlib $zlib_version, built in $(($(date +%s) - start)) s" >"$stamp"
rm -rf "$work"
echo "Built in $(($(date +%s) - start)) s; $(du -sh "$prefix" | cut -f1) installed."
echo "$prefix"
