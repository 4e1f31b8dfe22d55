#!/usr/bin/env bash
# The main window on a screen too small for it, under a real window manager
# (openbox on Xvfb): a screen of WIDTH x HEIGHT pixels at Qt's scale factor
# SCALE. The window, frame and all, must lie on the screen, smaller than
# designed; button 1 on a list with refused lines must then show the green
# text and the red warning (seen in the screenshot, with SCREENSHOT_FOLDER).
#
#   small_screen_check.sh POIWERK WIDTH HEIGHT SCALE [SCREENSHOT_FOLDER]
#
# Exit status 77 (skipped) when Xvfb, openbox, xdotool or xprop is missing or
# Xvfb cannot start.
set -euo pipefail

poiwerk="$(realpath "$1")"
screen_w="$2"
screen_h="$3"
scale="$4"
shots="${5:-}"

# shellcheck source=tests/desktop/x_session.sh
. "$(dirname "$0")/x_session.sh"
desktop_require Xvfb openbox xdotool xprop xwininfo
desktop_start "$screen_w" "$screen_h"
desktop_data_folder ""
# Five pairs of lines a loader refuses, at five-digit line numbers.
awk 'BEGIN { for (i = 1; i <= 60001; i++) {
  if (i > 10000 && (i % 10000 == 1 || i % 10000 == 2)) print "Kopfzeile ohne Koordinaten\r";
  else print "8.5,47.5,\"Platz\"\r" } }' >"$data/fuenf.asc"
cd "$data"
export QT_SCALE_FACTOR="$scale"
desktop_run "$poiwerk"

window_named() {
  local end=$((SECONDS + 20)) w
  while [ "$SECONDS" -lt "$end" ]; do
    for w in $(xdotool search --onlyvisible --pid "$app" '' 2>/dev/null); do
      xprop -id "$w" WM_STATE 2>/dev/null | grep -q 'window state' || continue
      xprop -id "$w" _NET_WM_NAME 2>/dev/null | grep -q "$1" && { echo "$w"; return 0; }
    done
    sleep 0.1
  done
  echo none
}
geometry() {  # x y width height of the client window
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
    /^ *Width:/{w=$2} /^ *Height:/{h=$2} END{print x, y, w, h}'
}

main=$(window_named 'Version 1.20')
[ "$main" != none ] || { fail "main window did not appear"; cat "$work/poiwerk.log"; exit 1; }
# Placed and framed by the window manager (on a busy machine that takes a
# moment after the window appears).
for _ in $(seq 100); do
  xprop -id "$main" _NET_FRAME_EXTENTS 2>/dev/null | grep -q ' = ' && break
  sleep 0.1
done
sleep 0.5
read -r x y w h <<<"$(geometry "$main")"
IFS=, read -r l r t b <<<"$(xprop -id "$main" _NET_FRAME_EXTENTS | sed 's/.*= //' | tr -d ' ')"
echo "client $x $y ${w}x$h, frame extents $l $r $t $b"
if [ $((x - l)) -ge 0 ] && [ $((y - t)) -ge 0 ] && [ $((x + w + r)) -le "$screen_w" ] &&
  [ $((y + h + b)) -le "$screen_h" ]; then
  pass "the window, frame and all, lies on the ${screen_w}x$screen_h screen at scale $scale"
else
  fail "the window ($((x - l)),$((y - t)) to $((x + w + r)),$((y + h + b))) is not on the screen"
fi
# The window's own pixels per designed pixel.
ratio=$(awk -v w="$w" 'BEGIN { printf "%.4f", w / 1001 }')
# Smaller than designed (1009 x 722 at the scale): by one factor, or, where a
# slim frame leaves room for the designed client area, by the frame alone.
if awk -v r="$ratio" -v s="$scale" -v ow=$((w + l + r)) -v oh=$((h + t + b)) \
  'BEGIN { exit !(r <= s + 0.005 && (ow < 1009 * s || oh < 722 * s)) }'; then
  pass "shown smaller: ${ratio} device pixels a designed pixel, outer $((w + l + r))x$((h + t + b))"
else
  fail "not smaller: $ratio device pixels a designed pixel at scale $scale"
fi
at() { awk -v r="$ratio" -v v="$1" 'BEGIN { printf "%d", v * r }'; }
# The memo, the lowest control (64, 600 to 921, 681 as designed), on the screen.
memo_bottom=$((y + $(at 681)))
memo_right=$((x + $(at 921)))
if [ "$memo_bottom" -le "$screen_h" ] && [ "$memo_right" -le "$screen_w" ]; then
  pass "the memo ends at $memo_right, $memo_bottom, on the screen"
else
  fail "the memo ends at $memo_right, $memo_bottom, off the ${screen_w}x$screen_h screen"
fi

# Button 1 with the list of refused lines, picked in the dialog.
xdotool mousemove --window "$main" "$(at 204)" "$(at 252)" click 1
dialog=$(window_named 'Öffnen')
[ "$dialog" != none ] || { fail "no open-file dialog"; exit 1; }
timeout 5 xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
xdotool type --delay 2 "$data/fuenf.asc" && xdotool key Return
for _ in $(seq 300); do [ -s "$data/fuenf.csv" ] && break; sleep 0.1; done
if [ -s "$data/fuenf.csv" ]; then pass "button 1 wrote fuenf.csv"; else fail "button 1 wrote no fuenf.csv"; fi
sleep 1
if [ -n "$shots" ]; then
  name="wm-small-screen-${screen_w}x${screen_h}-scale${scale}.png"
  import -window root "$shots/$name"
  echo "screenshot: $shots/$name"
fi

if [ "$failures" -gt 0 ]; then
  cat "$work/poiwerk.log"
  echo "$failures check(s) failed"
  exit 1
fi
echo "all small-screen checks passed"
