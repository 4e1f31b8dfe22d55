#!/usr/bin/env bash
# Makes the map window's outlines, ui/outlines/world-50m.bin, from Natural
# Earth's 1:50 m countries and coastlines in Debian's r-cran-rnaturalearthdata
# (public domain, CC0). Run by hand when the data should change; CI does not
# run it (it needs R), the file it makes is kept in the repository.
#   make-map-outlines.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if ! command -v Rscript >/dev/null || [ ! -d /usr/lib/R/site-library/rnaturalearthdata ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    r-base-core r-cran-rnaturalearthdata r-cran-sp >/dev/null
fi
out="$root/ui/outlines/world-50m.bin"
Rscript "$root/scripts/make-map-outlines.R" "$out"
echo "$out: $(stat -c %s "$out") bytes"
