# Sourced, not run: prepares Wine to run the Windows build's programs and tests.
#   . scripts/wine-env.sh BUILD_DIR
# Gives Wine a private prefix inside BUILD_DIR (created on first use), starts a
# persistent wineserver and warms it up once. Without that, every program
# start pays for a new server (about 3 s each) and test discovery can hang on
# a pipe the short-lived server leaves open.
# Afterwards `poiwerk_wine_stop` ends that server.

if [ -z "${1:-}" ]; then
  echo "usage: . scripts/wine-env.sh BUILD_DIR" >&2
  return 2 2>/dev/null || exit 2
fi

if ! command -v wine >/dev/null; then
  echo "Installing: wine wine64"
  _poiwerk_sudo=""
  [ "$(id -u)" -ne 0 ] && _poiwerk_sudo="sudo"
  $_poiwerk_sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $_poiwerk_sudo apt-get install -y -qq --no-install-recommends wine wine64 >/dev/null
  unset _poiwerk_sudo
fi

mkdir -p "$1"
# Debian's wrapper prints a hint about 32-bit Wine on every call unless
# debugging output is off; the tests compare standard error exactly.
export WINEDEBUG=-all
export WINEPREFIX="$(cd "$1" && pwd)/wineprefix"
# No offer to install Mono or Gecko: nothing of ours needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Preparing a Wine prefix in $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  # wineboot's server lingers a few seconds; a second one cannot start
  # beside it.
  wineserver -w
fi
# A persistent server; one of an earlier call may still be running.
wineserver -p 2>/dev/null || true
wine cmd /c exit >/dev/null 2>&1 </dev/null

poiwerk_wine_stop() {
  wineserver -k 2>/dev/null || true
}
