#!/usr/bin/env bash
# CI: builds the Debian package, checks it with lintian and appstreamcli,
# installs it with apt-get, converts the sample list with the installed
# poiwerk-cli, runs the installed poiwerk under a window manager, and
# removes the package again. Needs root (it installs a package).
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/install-deps.sh
deb="$(bash scripts/make-deb.sh | tail -1)"
echo "package: $deb ($(stat -c %s "$deb") bytes)"

lintian --fail-on error,warning --tag-display-limit 0 "$deb"
echo "lintian: no errors or warnings"
appstreamcli validate --no-net packaging/org.example.poiwerk.metainfo.xml

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" >/dev/null
trap 'DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq poiwerk >/dev/null' EXIT
test "$(command -v poiwerk)" = /usr/bin/poiwerk
test -f /usr/share/man/man1/poiwerk.1.gz && test -f /usr/share/man/man1/poiwerk-cli.1.gz

work="$(mktemp -d)"
cp examples/stellplaetze-rhein.asc "$work/liste.asc"
/usr/bin/poiwerk-cli csv "$work/liste.asc"
grep -q '^7.849519,47.996090,' "$work/liste.csv"
echo "installed poiwerk-cli converted the sample list"
rm -rf "$work"

# Each wait of the check is bounded; a run takes well under a minute.
timeout 300 bash tests/desktop/window_manager_check.sh /usr/bin/poiwerk examples/stellplaetze-rhein.asc

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq poiwerk >/dev/null
trap - EXIT
if command -v poiwerk >/dev/null || dpkg -s poiwerk >/dev/null 2>&1; then
  echo "poiwerk is still installed" >&2
  exit 1
fi
echo "package installed, used and removed"
