#!/usr/bin/env bash
# The Windows program stores nothing, seen on poiwerk.exe itself: in a fresh
# Wine prefix on a private X server (Xvfb with openbox) it is used as a
# person uses it (button 1, the open-file dialog cancelled and the error
# answered; button 1 again and a list chosen by name; the window closed),
# and HKEY_CURRENT_USER\Software is exported before and after and compared.
# Keys that Wine itself keeps (Software\Wine) are listed apart.
#
#   windows_registry_check.sh POIWERK_EXE LIST [SCREENSHOT_FOLDER]
#
# Exit status 77 (skipped) when Wine, Xvfb, openbox or xdotool is missing or
# Xvfb cannot start.
set -euo pipefail

exe="$(realpath "$1")"
list="$(realpath "$2")"
shots="${3:-}"

# shellcheck source=tests/desktop/x_session.sh
. "$(dirname "$0")/x_session.sh"
desktop_require Xvfb openbox xdotool xprop xwininfo wine wineboot wineserver iconv
desktop_start 1280 1024

export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1
wineserver -w
stop_wine() { WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true; }
trap 'stop_wine; cleanup' EXIT

# The registry as .reg text, one value a line; sorted, so that only what
# changed differs.
export_user_software() {  # export_user_software FILE
  wine reg export 'HKEY_CURRENT_USER\Software' "$work/export.reg" /y >/dev/null 2>&1
  wineserver -w
  iconv -f UTF-16LE -t UTF-8 "$work/export.reg" | tr -d '\r\357\273\277' | awk '
    /^\[/ { key = $0; print key; next }
    NF { print key " " $0 }' | sort >"$1"
}
export_user_software "$work/before.txt"

mkdir -p "$work/data"
cp "$list" "$work/data/liste.asc"
cd "$work/data"  # the dialog opens here, so the list is chosen by its name
wine "$exe" >"$work/poiwerk.log" 2>&1 &
app=$!
pids+=($app)

# The visible window whose title holds NAME.
wait_window() {  # wait_window NAME
  local w end=$((SECONDS + 60))
  while [ $SECONDS -lt $end ]; do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
    if [ -n "$w" ]; then
      echo "$w"
      return 0
    fi
    sleep 0.2
  done
  return 1
}
wait_gone() {  # wait_gone WINDOW [SECONDS]
  local end=$((SECONDS + ${2:-30}))
  while [ $SECONDS -lt $end ]; do
    xdotool getwindowname "$1" >/dev/null 2>&1 || return 0
    xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable' || return 0
    sleep 0.2
  done
  return 1
}
# A visible window of the program other than the main window (and WINDOW,
# when given): one of its dialogs. Wine's open-file dialog has no title, so
# the windows are found by their class, which Wine takes from the program.
wait_dialog() {  # wait_dialog [WINDOW]
  local w end=$((SECONDS + 60))
  while [ $SECONDS -lt $end ]; do
    for w in $(xdotool search --onlyvisible --class 'poiwerk' 2>/dev/null); do
      [ "$w" = "$main" ] || [ "$w" = "${1:-}" ] && continue
      echo "$w"
      return 0
    done
    sleep 0.2
  done
  return 1
}
click_button_1() {
  xdotool windowactivate --sync "$main" 2>/dev/null || true
  xdotool mousemove --window "$main" 204 252 click 1
}

main=$(wait_window "Version 1.20") || {
  fail "the main window of poiwerk.exe did not appear"
  cat "$work/poiwerk.log"
  exit 1
}
pass "poiwerk.exe shows its main window"

# Button 1, the dialog cancelled: "Datei-E/A-Fehler", answered with Return.
click_button_1
if dialog=$(wait_dialog); then
  sleep 0.5
  xdotool windowactivate --sync "$dialog" 2>/dev/null || true
  xdotool key --window "$dialog" Escape
  wait_gone "$dialog" || true
  if box=$(wait_dialog "$dialog"); then
    pass "the cancelled dialog gives an error box: $(xdotool getwindowname "$box")"
    xdotool windowactivate --sync "$box" 2>/dev/null || true
    xdotool key --window "$box" Return
    wait_gone "$box" || fail "the error box stays open"
  else
    fail "no error box after the cancelled dialog"
  fi
else
  fail "button 1 opened no dialog"
fi

# Button 1, the list chosen by its name.
click_button_1
if dialog=$(wait_dialog); then
  # The name goes into the field "File name", which has the focus. A dialog
  # still filling in its folder on a busy machine may lose keys; then what
  # stands in the field is erased and the name typed again, as a person
  # would.
  chosen=0
  for _ in 1 2 3 4; do
    sleep 3
    xdotool windowactivate --sync "$dialog" 2>/dev/null || true
    xdotool key --repeat 20 --delay 20 BackSpace
    xdotool type --delay 50 "liste.asc"
    xdotool key Return
    if wait_gone "$dialog" 15; then
      chosen=1
      break
    fi
  done
  [ "$chosen" = 1 ] || fail "the dialog stays open after Return"
  for _ in $(seq 100); do [ -s liste.csv ] && break; sleep 0.2; done
  [ -s liste.csv ] && pass "the list was converted: liste.csv" || fail "no liste.csv after choosing the list"
  sleep 1
  if [ -n "$shots" ]; then
    mkdir -p "$shots"
    import -window root "$shots/wine-main-window.png" 2>/dev/null && echo "screenshot: $shots/wine-main-window.png"
  fi
else
  fail "button 1 opened no dialog the second time"
fi

# Closed as a person closes it; the program ends.
# (Found again by its title: Wine may have made its X window anew.)
main=$(wait_window "Version 1.20") || main=""
if [ -n "$main" ]; then
  xdotool windowactivate --sync "$main" 2>/dev/null || true
  xdotool key --clearmodifiers alt+F4 2>/dev/null || true
fi
for _ in $(seq 150); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$app" 2>/dev/null; then
  fail "poiwerk.exe did not end when its window was closed"
else
  pass "poiwerk.exe ended"
fi
wineserver -w

cd "$work"
export_user_software "$work/after.txt"
added="$(comm -13 before.txt after.txt)"
removed="$(comm -23 before.txt after.txt)"
# Wine's own keys, and the empty keys the system's file dialog makes when it
# looks for Explorer's settings (on Windows they exist already), are the
# system's; a value anywhere else, or any other key, is the program's.
system='^\[HKEY_CURRENT_USER\\Software\\(Wine[]\\]|Microsoft\\Windows\\CurrentVersion\\Explorer(\\[^]]*)?\]$)'
system_own="$(printf '%s\n' "$added" | grep -E "$system" || true)"
ours="$(printf '%s\n' "$added" "$removed" | grep -Ev "$system" | grep . || true)"
[ -n "$system_own" ] && printf 'note: Wine and its file dialog changed:\n%s\n' "$system_own"
if [ -z "$ours" ]; then
  pass "HKEY_CURRENT_USER\\Software is as it was"
else
  fail "the registry changed under HKEY_CURRENT_USER\\Software:"
  printf '%s\n' "$ours"
fi

if [ "$failures" -gt 0 ]; then
  echo "--- program output"
  cat "$work/poiwerk.log"
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks of poiwerk.exe under Wine passed"
