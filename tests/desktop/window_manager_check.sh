#!/usr/bin/env bash
# The real program under a real window manager (openbox on Xvfb), seen from
# outside through the X properties the window manager reads and writes:
# frame geometry, title-bar hints, captions, transient parents, minimising.
# Every flow runs once (buttons 1 to 3, GPX from the menu of the other
# formats, cancel, "Ja", "Nein", Info) with HOME and the XDG folders
# pointing at an empty folder, which must stay empty.
#
#   window_manager_check.sh POIWERK SAMPLE_LIST [SCREENSHOT_FOLDER]
#
# Exit status 77 (skipped) when Xvfb, openbox, xdotool or xprop is missing or
# Xvfb cannot start.
set -euo pipefail

poiwerk="$(realpath "$1")"
sample="$(realpath "$2")"
shots="${3:-}"

# shellcheck source=tests/desktop/x_session.sh
. "$(dirname "$0")/x_session.sh"
desktop_require Xvfb openbox xdotool xprop xwininfo
expect() {  # expect WHAT EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then pass "$1 = $3"; else fail "$1: expected '$2', got '$3'"; fi
}

# ---- X server and window manager ----------------------------------------------
screen_w=1024
screen_h=768
desktop_start "$screen_w" "$screen_h"

# ---- the program, with an empty home ------------------------------------------
desktop_data_folder "$shots"
cp "$sample" "$data/liste.asc"
cd "$(dirname "$data")"  # not the list's folder: the dialog must find it by itself
desktop_run "$poiwerk"

# ---- helpers --------------------------------------------------------------------
# A property's value as xprop prints it; an empty string as "" (xprop prints
# nothing after the equals sign for a property of length 0).
prop() {
  xprop -id "$1" "$2" 2>/dev/null |
    sed -E -e 's/^[A-Z_]+\((STRING|UTF8_STRING|COMPOUND_TEXT)\) = ?$/""/' -e 's/^[A-Z_]+(\([A-Z_0-9]+\))?( = |: *)//'
}
net_wm_name() { xprop -id "$1" _NET_WM_NAME 2>/dev/null | sed -n -E -e 's/^_NET_WM_NAME\(UTF8_STRING\) = ?$/""/p' -e 's/^_NET_WM_NAME\(UTF8_STRING\) = (.+)$/\1/p'; }
# The visible top-level windows of the program (client windows with WM_STATE).
client_windows() {
  xdotool search --onlyvisible --pid "$app" '' 2>/dev/null | while read -r w; do
    xprop -id "$w" WM_STATE 2>/dev/null | grep -q 'window state' && echo "$w"
  done || true
}
# Windows that have closed: Qt makes a new dialog window each time, and a
# closed one may still be listed for a moment, so it is never taken again.
closed=" "
# Waits (up to 20 s) for a new window of the program whose _NET_WM_NAME is
# "$1" (quoted).
wait_window() {
  local name="$1" w end=$((SECONDS + 20))
  while [ "$SECONDS" -lt "$end" ]; do
    for w in $(client_windows); do
      case "$closed" in *" $w "*) continue ;; esac
      if [ "$(net_wm_name "$w")" = "$name" ]; then echo "$w"; return 0; fi
    done
    sleep 0.1
  done
  echo "none"
}
wait_gone() {
  [ "$1" != none ] || return 0
  local end=$((SECONDS + 20))
  while [ "$SECONDS" -lt "$end" ]; do
    if ! xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'; then
      closed="$closed$1 "
      return 0
    fi
    sleep 0.1
  done
  fail "window $1 did not close"
}
# Outer frame of a client window: x y width height.
outer() {
  local info extents x y w h l r t b
  info="$(xwininfo -id "$1")"
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  w=$(sed -n 's/^ *Width: *//p' <<<"$info")
  h=$(sed -n 's/^ *Height: *//p' <<<"$info")
  extents="$(prop "$1" _NET_FRAME_EXTENTS | tr -d ' ')"
  IFS=, read -r l r t b <<<"$extents"
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}
# Waits (up to 10 s) until the command "$@" succeeds.
wait_for() {
  local end=$((SECONDS + 10))
  while [ "$SECONDS" -lt "$end" ]; do "$@" && return 0; sleep 0.1; done
  return 1
}
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
shot() {  # shot WINDOW NAME: the window with its frame, as the screen shows it
  [ -n "$shots" ] || return 0
  local x y w h
  read -r x y w h <<<"$(outer "$1")"
  sleep 0.3
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$shots/$2"
  echo "screenshot: $shots/$2"
}
# Keys go to the window that has the focus, as a user's keys do: the window
# is activated first (waiting until the window manager has done it).
activate() { timeout 5 xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true; }
press() { activate "$1"; xdotool key "$2" || fail "key $2 could not be sent"; }
type_name() { activate "$1"; xdotool type --delay 2 "$2" && xdotool key Return || fail "could not type $2"; }
# A dialog of the program: modal, transient for the main window, fixed size.
check_dialog_hints() {
  local w="$1" what="$2"
  expect "$what WM_TRANSIENT_FOR" "window id # $(printf '0x%x' "$main")" "$(prop "$w" WM_TRANSIENT_FOR)"
  prop "$w" _NET_WM_STATE | grep -q _NET_WM_STATE_MODAL && pass "$what is modal" || fail "$what is not modal"
}
check_no_title_buttons() {
  local w="$1" what="$2" actions
  # flags: functions and decorations; functions: move; decorations: border and title
  expect "$what _MOTIF_WM_HINTS" "0x3, 0x4, 0xa, 0x0, 0x0" "$(prop "$w" _MOTIF_WM_HINTS)"
  actions="$(prop "$w" _NET_WM_ALLOWED_ACTIONS)"
  for action in _NET_WM_ACTION_RESIZE _NET_WM_ACTION_MAXIMIZE_HORZ _NET_WM_ACTION_MAXIMIZE_VERT; do
    grep -q "$action" <<<"$actions" && fail "$what allows $action" || pass "$what does not allow $action"
  done
}
check_centred() {
  local w="$1" what="$2" x y ow oh
  read -r x y ow oh <<<"$(outer "$w")"
  expect "$what frame position (centred)" "$(((screen_w - ow) / 2)) $(((screen_h - oh) / 2))" "$x $y"
}
# A minimise request (as from a title-bar button) leaves both windows open.
check_minimise_refused() {
  local w="$1" what="$2" x shown
  xdotool windowminimize "$w"
  sleep 0.5  # the window manager's answer, and the program's to it
  for x in "$main" "$w"; do
    shown=no
    for _ in $(seq 50); do
      if xprop -id "$x" WM_STATE 2>/dev/null | grep -q 'window state: Normal' &&
        xwininfo -id "$x" 2>/dev/null | grep -q IsViewable; then
        shown=yes
        break
      fi
      sleep 0.1
    done
    [ "$shown" = yes ] && pass "after minimising the $what window $x is still shown" ||
      fail "after minimising the $what window $x is not shown"
  done
  # It comes back where it was, in the middle of the screen.
  check_centred "$w" "$what after the minimise was undone"
}

# ---- main window --------------------------------------------------------------
main=$(wait_window '" Poiwerk      Version 1.20    Poiwerk-Projekt  https://poiwerk.example.org"')
[ "$main" != none ] || { fail "main window did not appear"; cat "$work/poiwerk.log"; exit 1; }
sleep 0.5
expect "main window frame (x y width height)" "7 4 1009 722" "$(outer "$main")"
expect "main window WM_NAME" '" Poiwerk      Version 1.20    Poiwerk-Projekt  https://poiwerk.example.org"' \
  "$(prop "$main" WM_NAME)"
prop "$main" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE && pass "main window stays on top" ||
  fail "main window does not stay on top"
for action in _NET_WM_ACTION_MINIMIZE _NET_WM_ACTION_MAXIMIZE_HORZ _NET_WM_ACTION_RESIZE _NET_WM_ACTION_CLOSE; do
  prop "$main" _NET_WM_ALLOWED_ACTIONS | grep -q "$action" && pass "main window allows $action" ||
    fail "main window does not allow $action"
done

# ---- button 1: Qt's file dialog, in German ----------------------------------------
click "$main" 204 252
dialog=$(wait_window '"Öffnen"')
[ "$dialog" != none ] && pass "the open-file dialog is German (\"Öffnen\")" || fail "no German open-file dialog"
check_dialog_hints "$dialog" "open-file dialog"
shot "$dialog" wm-open-dialog.png
type_name "$dialog" "$data/liste.asc"
wait_gone "$dialog"
wait_for test -s "$data/liste.csv" && pass "button 1 wrote liste.csv" || fail "button 1 wrote no liste.csv"
shot "$main" wm-main-window.png

# ---- button 2: the dialog opens in the folder of the last pick ---------------------
rm -f "$data/liste.csv"
click "$main" 492 252
dialog=$(wait_window '"Öffnen"')
type_name "$dialog" "liste.asc"  # a bare name: found only in the folder picked last
wait_gone "$dialog"
wait_for test -s "$data/liste.csv" && pass "button 2 found liste.asc in the folder picked last" ||
  fail "button 2 did not open in the folder picked last"

# ---- other formats: the menu under button 2, then the same dialog -------------------
click "$main" 492 458
sleep 0.5  # the menu opens and takes the keys
xdotool key Down Return || fail "keys to the menu of the other formats could not be sent"
dialog=$(wait_window '"Öffnen"')
[ "$dialog" != none ] && pass "GPX in the menu of the other formats opens the file dialog" ||
  fail "the menu of the other formats opened no file dialog"
type_name "$dialog" "liste.asc"
wait_gone "$dialog"
wait_for test -s "$data/liste.gpx" && pass "GPX from the menu wrote liste.gpx" || fail "no liste.gpx written"
rm -f "$data/liste.gpx"

# ---- cancel: the error message --------------------------------------------------
click "$main" 204 252
dialog=$(wait_window '"Öffnen"')
press "$dialog" Escape
wait_gone "$dialog"
box=$(wait_window '"Fehler"')
[ "$box" != none ] && pass "cancel shows the message \"Fehler\"" || fail "cancel shows no message \"Fehler\""
check_dialog_hints "$box" "error message"
press "$box" Return
wait_gone "$box"

# ---- button 3: the confirmation, "Nein" then "Ja" -------------------------------
before="$(cksum <"$data/liste.asc")"
click "$main" 780 252
dialog=$(wait_window '"Öffnen"')
type_name "$dialog" "liste.asc"
wait_gone "$dialog"
confirm=$(wait_window '""')
if [ "$confirm" = none ]; then
  fail "the confirmation did not appear with an empty caption"
  for w in $(client_windows); do echo "  window $w: $(net_wm_name "$w")"; done
else
  pass "confirmation _NET_WM_NAME is empty"
  expect "confirmation WM_NAME" '""' "$(prop "$confirm" WM_NAME)"
  check_dialog_hints "$confirm" "confirmation"
  check_no_title_buttons "$confirm" "confirmation"
  check_centred "$confirm" "confirmation"
  expect "confirmation client size" "265 155" "$(xwininfo -id "$confirm" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}')"
  shot "$confirm" wm-confirmation.png
  check_minimise_refused "$confirm" "confirmation"
  click "$confirm" 204 108  # "Nein"
  wait_gone "$confirm"
  expect "\"Nein\" leaves the list as it was" "$before" "$(cksum <"$data/liste.asc")"
fi
click "$main" 780 252
dialog=$(wait_window '"Öffnen"')
type_name "$dialog" "liste.asc"
wait_gone "$dialog"
confirm=$(wait_window '""')
if [ "$confirm" != none ]; then
  click "$confirm" 60 108  # "Ja"
  wait_gone "$confirm"
  changed() { [ "$(cksum <"$data/liste.asc")" != "$before" ]; }
  wait_for changed && pass "\"Ja\" replaced the list" ||
    fail "\"Ja\" did not replace the list"
fi

# ---- Info ---------------------------------------------------------------------------
click "$main" 772 18
info=$(wait_window '"Programm Poiwerk"')
if [ "$info" = none ]; then
  fail "the info window did not appear"
else
  pass "info window caption \"Programm Poiwerk\""
  check_dialog_hints "$info" "info window"
  check_no_title_buttons "$info" "info window"
  check_centred "$info" "info window"
  expect "info window client size" "723 518" "$(xwininfo -id "$info" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}')"
  shot "$info" wm-info-window.png
  check_minimise_refused "$info" "info window"
  press "$info" Return  # "zurück" has the focus
  wait_gone "$info"
fi

# ---- the memo's context menu, for the screenshot -----------------------------------
if [ -n "$shots" ]; then
  xdotool mousemove --window "$main" 300 620 click 3
  sleep 0.7
  import -window root -crop 520x330+200+560 +repage "$shots/wm-context-menu.png"
  echo "screenshot: $shots/wm-context-menu.png"
  xdotool key Escape
fi

# ---- close: the program ends and has stored nothing -------------------------------
activate "$main"
xdotool key alt+F4
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then
  fail "the program did not end when its main window was closed"
else
  wait "$app" && pass "the program ended with status 0" || fail "the program ended with status $?"
fi
left="$(desktop_stored)"
[ -z "$left" ] && pass "HOME and the XDG folders are still empty" || fail "the program stored: $left"

if [ "$failures" -gt 0 ]; then
  echo "--- program output"
  cat "$work/poiwerk.log"
  echo "$failures check(s) failed"
  exit 1
fi
echo "all window-manager checks passed"
