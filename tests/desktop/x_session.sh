# Shared by the desktop checks, which source it: a work folder that goes at
# the end with every process started, the counting of passes and failures,
# a private X server (Xvfb) with openbox, and the program started there with
# an empty home of its own.
#   desktop_require TOOL...      exit 77 (skipped) when one is missing
#   desktop_start WIDTH HEIGHT   Xvfb and openbox; exit 77 when Xvfb cannot start
#   desktop_data_folder SHOTS    sets `data`, the folder for the check's lists
#   desktop_run POIWERK          starts the program in the background (`app`)
#   desktop_stored               what the program stored in its empty home

# A desktop session has its session bus, and so has every check: the script
# runs again under dbus-run-session, on a private bus that ends with it. The
# program looks for that bus (Qt asks it about accessibility); without one,
# D-Bus starts one of its own where dbus-x11 is installed ("autolaunch") and
# leaves ~/.dbus in the empty home, which the program did not store.
if [ -z "${POIWERK_DESKTOP_BUS:-}" ]; then
  if command -v dbus-run-session >/dev/null; then
    POIWERK_DESKTOP_BUS="$$" exec dbus-run-session -- bash "$0" "$@"
  fi
  echo "note: dbus-run-session is missing (Debian: dbus-daemon); the check runs without a session bus"
fi

work="$(mktemp -d)"
pids=()
made_home_folder=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
  if [ -n "$made_home_folder" ]; then rm -rf "$made_home_folder"; fi
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok:   $*"; }

desktop_require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
}

desktop_start() {
  exec {displayfd}<> <(:)
  Xvfb -displayfd "$displayfd" -screen 0 "${1}x${2}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  read -r -t 10 -u "$displayfd" display_number || {
    echo "SKIP: Xvfb did not start"
    cat "$work/xvfb.log"
    exit 77
  }
  export DISPLAY=":$display_number"
  mkdir -p "$work/wm-home"
  HOME="$work/wm-home" XDG_CONFIG_HOME="$work/wm-home" XDG_CACHE_HOME="$work/wm-home" openbox \
    >"$work/openbox.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { echo "openbox did not start"; exit 1; }
}

# The folder the check's lists lie in: one in the work folder, or, when
# pictures are taken (SHOTS not empty) and the folder is free, one a user
# would have, which the main window's green text then names. It is typed
# into the open-file dialog, so ASCII only.
desktop_data_folder() {
  data="$work/data"
  if [ -n "$1" ] && [ ! -e /home/poiwerk ]; then
    data=/home/poiwerk/Stellplaetze
    made_home_folder=/home/poiwerk
  fi
  mkdir -p "$data"
}

# The environment of a program with an empty home of its own: HOME and the
# XDG folders in $work/home and $work/runtime, which stay empty unless the
# program stores something.
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
desktop_home=(HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
  XDG_DATA_HOME="$work/home/.local/share" XDG_STATE_HOME="$work/home/.local/state"
  XDG_RUNTIME_DIR="$work/runtime")

# What the program stored in its empty home: the files and folders found
# there, one a line. D-Bus's autolaunch keeps its address in ~/.dbus when a
# check runs without a session bus of its own; that is listed apart, as no
# store of the program's.
desktop_stored() {
  local found
  found="$(cd "$work" && find home runtime -mindepth 1)"
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -e "$work/home/.dbus" ]; then
    echo "note: D-Bus autolaunch (no session bus) wrote home/.dbus" >&2
    found="$(printf '%s\n' "$found" | grep -v '^home/\.dbus\(/\|$\)' || true)"
  fi
  printf '%s' "$found"
}

# Starts POIWERK on the X display in that environment and the C.UTF-8
# locale; its output goes to $work/poiwerk.log.
desktop_run() {
  env -u LANGUAGE LANG=C.UTF-8 LC_ALL=C.UTF-8 "${desktop_home[@]}" QT_QPA_PLATFORM=xcb "$1" \
    >"$work/poiwerk.log" 2>&1 &
  app=$!
  pids+=($app)
}
