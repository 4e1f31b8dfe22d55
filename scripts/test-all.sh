#!/usr/bin/env bash
# Builds Poiwerk with its tests and runs every one of them.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DPOIWERK_BUILD_UI=ON -DPOIWERK_BUILD_TESTS=ON -DPOIWERK_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
