#!/usr/bin/env bash
# CI: builds the Debian package, checks it with lintian and appstreamcli,
# installs it with apt-get, converts the sample list with the installed
# poiwerk-cli, runs the installed poiwerk under a window manager, and
# removes the package again. Needs root (it installs a package).
# A poiwerk package that was installed before is put back afterwards, the
# same version: its .deb from apt's cache, or one made by dpkg-repack. Where
# neither can be had, the new package is checked installed over it and left
# installed (the check says so), since the old one cannot be put back.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/install-deps.sh
deb="$(bash scripts/make-deb.sh | tail -1)"
echo "package: $deb ($(stat -c %s "$deb") bytes)"

lintian --fail-on error,warning --tag-display-limit 0 "$deb"
echo "lintian: no errors or warnings"
appstreamcli validate --no-net packaging/org.example.poiwerk.metainfo.xml

apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -y -qq "$@" >/dev/null; }

previous_version=""
previous_deb=""
keep="$(mktemp -d)"
if [ "$(dpkg-query -W -f='${db:Status-Status}' poiwerk 2>/dev/null || true)" = installed ]; then
  previous_version="$(dpkg-query -W -f='${Version}' poiwerk)"
  cached="/var/cache/apt/archives/poiwerk_${previous_version//:/%3a}_$(dpkg-query -W -f='${Architecture}' poiwerk).deb"
  if [ -f "$cached" ]; then
    cp "$cached" "$keep/"
  elif command -v dpkg-repack >/dev/null; then
    (cd "$keep" && dpkg-repack poiwerk >/dev/null)
  fi
  previous_deb="$(find "$keep" -name 'poiwerk_*.deb' | head -1)"
  if [ -n "$previous_deb" ]; then
    echo "poiwerk $previous_version is installed: kept as $previous_deb, installed again after the check"
  else
    echo "WARNING: poiwerk $previous_version is installed and no copy of it can be kept (not in apt's cache," \
      "no dpkg-repack): the new package is installed over it and stays installed" >&2
  fi
fi
# Puts back what was there: nothing, or the package kept.
restore() {
  if [ -z "$previous_version" ]; then
    apt_get remove poiwerk
  elif [ -n "$previous_deb" ]; then
    apt_get install --reinstall --allow-downgrades "$previous_deb"
  fi
}

# --reinstall: the same version may stand installed already.
apt_get install --reinstall --allow-downgrades "./$deb"
trap 'restore; rm -rf "$keep"' EXIT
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

if [ -n "$previous_version" ] && [ -z "$previous_deb" ]; then
  trap 'rm -rf "$keep"' EXIT
  echo "WARNING: package installed and used; left installed over poiwerk $previous_version" >&2
  exit 0
fi
apt_get remove poiwerk
if command -v poiwerk >/dev/null || [ "$(dpkg-query -W -f='${db:Status-Status}' poiwerk 2>/dev/null || true)" = installed ]; then
  echo "poiwerk is still installed" >&2
  exit 1
fi
echo "package installed, used and removed"
if [ -n "$previous_deb" ]; then
  apt_get install --reinstall --allow-downgrades "$previous_deb"
  now="$(dpkg-query -W -f='${db:Status-Status} ${Version}' poiwerk 2>/dev/null || true)"
  if [ "$now" != "installed $previous_version" ]; then
    echo "poiwerk $previous_version is not installed again (now: ${now:-none})" >&2
    exit 1
  fi
  echo "poiwerk $previous_version installed again, as before the check"
fi
trap 'rm -rf "$keep"' EXIT
