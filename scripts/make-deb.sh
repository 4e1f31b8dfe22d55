#!/usr/bin/env bash
# Builds the Debian package poiwerk_<version>_amd64.deb into build-deb/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DPOIWERK_BUILD_UI=ON -DPOIWERK_BUILD_TESTS=OFF \
  -DPOIWERK_WERROR=ON >/dev/null
cmake --build build-deb -j2
(cd build-deb && cpack >/dev/null)
ls build-deb/poiwerk_*_amd64.deb
