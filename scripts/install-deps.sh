#!/usr/bin/env bash
# Installs what Poiwerk needs on Debian 12, when missing.
#   install-deps.sh run   what building and starting the program needs
#   install-deps.sh       that, and what every test and check needs
# As root it installs directly, as a user through sudo; without sudo it
# names the one command to run as root, and the build goes on after it.
set -euo pipefail

packages=(build-essential cmake qt6-base-dev qt6-base-dev-tools libxcb1-dev qt6-translations-l10n
  libacl1-dev fonts-liberation2 libexpat1-dev zlib1g-dev libminizip-dev pkgconf)
# The Windows build makes Expat and minizip from the source packages of
# exactly these versions (scripts/build-windows-deps.sh), and the archive
# keeps only its current ones: these two are brought up to the archive's
# version when they lag behind it.
current=(libexpat1-dev zlib1g-dev)
if [ "${1:-all}" != run ]; then
  packages+=(libgtest-dev clang libclang-rt-14-dev clang-format xvfb xauth fonts-dejavu-core time
    openbox x11-utils xdotool imagemagick lintian appstream dpkg-dev gpsbabel libxml2-utils dbus-daemon
    at-spi2-core python3-pyatspi)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
for package in "${current[@]}"; do
  installed=$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null || true)
  candidate=$(apt-cache policy "$package" 2>/dev/null | sed -n 's/^ *Candidate: //p')
  if [ -n "$installed" ] && [ -n "$candidate" ] && [ "$candidate" != "(none)" ] &&
    dpkg --compare-versions "$installed" lt "$candidate"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
install=(apt-get install -y -qq --no-install-recommends "${missing[@]}")
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${install[@]}" >/dev/null
elif command -v sudo >/dev/null && sudo -v; then
  sudo apt-get update -qq
  sudo DEBIAN_FRONTEND=noninteractive "${install[@]}" >/dev/null
else
  echo "Some packages are missing, and there is no sudo here. Run this one command as root" >&2
  echo "(for example after 'su -'), then run this script again as yourself:" >&2
  echo "" >&2
  echo "    apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
