#!/usr/bin/env bash
# Builds the window program and starts it: bash scripts/run-app.sh
# Installs the build tools and Qt with apt-get when they are missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh run

# Only the programs: no tests, so no test libraries are needed.
cmake -S . -B build -DPOIWERK_BUILD_UI=ON -DPOIWERK_BUILD_TESTS=OFF >/dev/null
cmake --build build -j2 --target poiwerk poiwerk-cli

if [ "$(uname -s)" = Linux ] && [ -z "${QT_QPA_PLATFORM:-}" ] &&
   [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display here (DISPLAY and WAYLAND_DISPLAY are unset), so the window cannot open;" \
       "for batch work use build/bin/poiwerk-cli (build/bin/poiwerk-cli --help)."
  exit 0
fi
exec build/bin/poiwerk
