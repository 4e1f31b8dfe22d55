# Shared by the desktop checks, which source it: a work folder that goes at
# the end with every process started, the counting of passes and failures,
# and a private X server (Xvfb) with openbox. A check may define
# desktop_cleanup_extra for more to remove at the end.
#   desktop_require TOOL...      exit 77 (skipped) when one is missing
#   desktop_start WIDTH HEIGHT   Xvfb and openbox; exit 77 when Xvfb cannot start

work="$(mktemp -d)"
pids=()
desktop_cleanup_extra() { :; }
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
  desktop_cleanup_extra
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
