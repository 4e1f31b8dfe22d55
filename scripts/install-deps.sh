#!/usr/bin/env bash
# Installs what Poiwerk needs on Debian 12, when missing.
#   install-deps.sh run   what building and starting the program needs
#   install-deps.sh       that, and what every test and check needs
set -euo pipefail

packages=(build-essential cmake libgtest-dev qt6-base-dev qt6-base-dev-tools fonts-liberation2)
if [ "${1:-all}" != run ]; then
  packages+=(clang libclang-rt-14-dev clang-format xvfb xauth fonts-dejavu-core time)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
