#!/usr/bin/env bash
# Installs what building and testing Poiwerk needs on Debian 12, when missing.
set -euo pipefail

packages=(build-essential cmake libgtest-dev qt6-base-dev qt6-base-dev-tools clang libclang-rt-14-dev
          clang-format xvfb xauth fonts-dejavu-core time)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
