#!/usr/bin/env bash
# A real drop under a real window manager (openbox on Xvfb): a list dragged
# from another program through the X drag-and-drop protocol onto button 1
# is converted as if picked in the dialog; the same list dragged onto a
# label takes nothing. The list begins with header lines, so the window
# also shows its warning about lines a POI loader would refuse.
#
#   drop_check.sh POIWERK DRAG_SOURCE [SCREENSHOT_FOLDER]
#
# Exit status 77 (skipped) when Xvfb, openbox or xdotool is missing or Xvfb
# cannot start.
set -euo pipefail

poiwerk="$(realpath "$1")"
drag_source="$(realpath "$2")"
shots="${3:-}"

# shellcheck source=tests/desktop/x_session.sh
. "$(dirname "$0")/x_session.sh"
desktop_require Xvfb openbox xdotool xprop xwininfo
desktop_start 1280 800
desktop_data_folder "$shots"

list="$data/Kopfzeilen.asc"
printf 'Stellplatz-Export\r\nASCII\r\nPoints\r\nErstellt am 15.12.2026\r\n9,4750,47.5470,"Stellplatz beim Strandbad"\r\n9.7300,47.5410,"Campingplatz Lindau"\r\n' >"$list"
printf 'Stellplatz-Export\r\nASCII\r\nPoints\r\nErstellt am 15.12.2026\r\n9.4750,47.5470,"Stellplatz beim Strandbad"\r\n9.7300,47.5410,"Campingplatz Lindau"\r\n' >"$work/expected.csv"

desktop_run "$poiwerk"
wait_window() {  # wait_window NAME: the visible window whose title holds NAME
  local w end=$((SECONDS + 20))
  while [ "$SECONDS" -lt "$end" ]; do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
    if [ -n "$w" ]; then echo "$w"; return 0; fi
    sleep 0.1
  done
  echo "none"
}
main=$(wait_window "Version 1.20")
[ "$main" != none ] || { echo "FAIL: no main window"; cat "$work/poiwerk.log"; exit 1; }
sleep 1
# The top left corner of a window's client area on the screen.
corner() { xwininfo -id "$1" | sed -n -e 's/.*Absolute upper-left X: *//p' -e 's/.*Absolute upper-left Y: *//p' | tr '\n' ' '; }
read -r main_x main_y <<<"$(corner "$main")"

# drag X Y: drags the list from a new source window to X Y of the main
# window's client area and drops it there; prints how the source saw it end.
drag() {
  env "${desktop_home[@]}" "$drag_source" "$list" >"$work/drag.out" 2>"$work/drag.log" &
  local source=$!
  pids+=($source)
  local w
  w=$(wait_window "Liste ziehen")
  [ "$w" != none ] || { fail "no drag source window"; return; }
  sleep 0.5
  local sx sy
  read -r sx sy <<<"$(corner "$w")"
  sx=$((sx + 100)) sy=$((sy + 50))
  xdotool mousemove "$sx" "$sy"
  sleep 0.2
  xdotool mousedown 1
  sleep 0.3
  # In steps, as a hand moves: Qt starts the drag after a few pixels.
  local tx=$((main_x + $1)) ty=$((main_y + $2)) i
  for i in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $((sx + (tx - sx) * i / 10)) $((sy + (ty - sy) * i / 10))
    sleep 0.1
  done
  sleep 0.5
  [ -z "${POIWERK_DROP_DEBUG:-}" ] || import -window root "$POIWERK_DROP_DEBUG/before-release-$1.png"
  xdotool mouseup 1
  for _ in $(seq 50); do
    kill -0 "$source" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/drag.out"
  [ -z "${POIWERK_DROP_DEBUG:-}" ] || cat "$work/drag.log" >&2
}

# Onto the label "CSV für Nüvi 5000": nothing.
result=$(drag 420 340)
sleep 1
if [ "$result" = ignored ] && [ ! -e "$data/Kopfzeilen.csv" ]; then
  pass "a drop onto a label takes nothing"
else
  fail "a drop onto a label: source saw '$result', files: $(ls "$data" | tr '\n' ' ')"
fi

# Onto button 1: converted, the warning shown.
result=$(drag 204 252)
for _ in $(seq 50); do
  [ -e "$data/Kopfzeilen.csv" ] && break
  sleep 0.1
done
sleep 1
if [ "$result" = copied ] && [ -e "$data/Kopfzeilen.csv" ] &&
  cmp -s "$data/Kopfzeilen.csv" "$work/expected.csv"; then
  pass "a drop onto button 1 converts the list"
else
  fail "a drop onto button 1: source saw '$result', files: $(ls "$data" | tr '\n' ' ')"
fi
if [ -n "$shots" ]; then
  import -window root -crop 1040x760+0+0 +repage "$shots/wm-drop.png"
  echo "screenshot: $shots/wm-drop.png"
fi

[ "$failures" -eq 0 ] || exit 1
