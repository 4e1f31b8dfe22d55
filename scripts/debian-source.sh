# shellcheck shell=bash
# Sourced, not run: fetches one of Debian's source packages from the archives
# the system already uses, for the Windows builds of what Poiwerk links
# statically (scripts/build-qt-windows.sh, scripts/build-windows-deps.sh).
#   . scripts/debian-source.sh
#   poiwerk_install_missing PACKAGE...   installs those not installed yet
#   poiwerk_fetch_source APT_DIR DEST_DIR PACKAGE=VERSION
# The system's entries (apt's own source list and source parts, both one-line
# and deb822 files) are copied into a private apt configuration in APT_DIR as
# deb-src entries, Signed-By and the other options kept, so the source is
# verified as the system's packages are. The system's sources are left as
# they are. The package is unpacked by dpkg-source inside DEST_DIR.

poiwerk_install_missing() { # PACKAGE...: installs those not installed yet
  local package missing=() sudo=""
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

poiwerk_system_source_entries() { # DIR: writes sources.list and sources.list.d/ into DIR
  local dir=$1 SL="" SP="" file
  eval "$(apt-config shell SL Dir::Etc::SourceList/f SP Dir::Etc::SourceParts/d)"
  mkdir -p "$dir/sources.list.d"
  # One-line format: "deb [options] uri suite components" becomes deb-src;
  # existing deb-src lines stay; each entry once.
  {
    if [ -f "$SL" ]; then cat "$SL"; fi
    for file in "$SP"*.list; do
      if [ -f "$file" ]; then cat "$file"; fi
    done
  } | sed -E 's/^([[:space:]]*)deb([[:space:]])/\1deb-src\2/' |
    awk '/^[[:space:]]*deb-src[[:space:]]/ && !seen[$0]++' >"$dir/sources.list"
  # deb822 format: a stanza whose Types name deb gets Types: deb-src; all its
  # other fields (URIs, Suites, Components, Signed-By, Enabled) stay.
  for file in "$SP"*.sources; do
    [ -f "$file" ] || continue
    sed -E '/^Types:/I{/[[:space:]]deb([[:space:]]|$)/s/^.*$/Types: deb-src/}' "$file" \
      >"$dir/sources.list.d/$(basename "$file")"
  done
  if ! grep -qs '^[[:space:]]*deb-src[[:space:]]' "$dir/sources.list" &&
     ! grep -qsi '^Types:.*deb-src' "$dir/sources.list.d/"*.sources; then
    echo "apt has no package sources configured (checked $SL and $SP)" >&2
    return 1
  fi
}

poiwerk_fetch_source() { # APT_DIR DEST_DIR PACKAGE=VERSION
  local apt_dir=$1 dest=$2 wanted=$3
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$dest"
  poiwerk_system_source_entries "$apt_dir" || return 1
  local apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
    -o "Dir::State::status=/var/lib/dpkg/status" -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root")
  [ "$(id -u)" -ne 0 ] && apt_options+=(-o "APT::Sandbox::User=$(id -un)")
  apt-get "${apt_options[@]}" update -qq || return 1
  (cd "$dest" && apt-get "${apt_options[@]}" source -qq "$wanted")
}
