#!/usr/bin/env bash
# The real program as a screen reader meets it: on a private X server, in a
# session with its bus, with the accessibility bus of AT-SPI started and the
# screen reader switched on as Orca switches it on. The listing of the
# program's accessible tree (role, name, actions) must hold the main window
# as a frame, the three big buttons by number and what they write, "Info" as
# a button whose press opens the info window, the memo "Ergebnis", the
# named arrows, "Andere Geräte" with its menu, and no internal names.
#
#   accessibility_check.sh POIWERK [LISTING_FILE]
#
# Exit status 77 (skipped) when Xvfb, openbox, dbus-run-session or Python's
# pyatspi is missing, or Xvfb cannot start.
set -euo pipefail

poiwerk="$(realpath "$1")"
listing="${2:-}"

# shellcheck source=tests/desktop/x_session.sh
. "$(dirname "$0")/x_session.sh"
desktop_require Xvfb openbox xprop dbus-run-session
# The system's Python, which has Debian's python3-pyatspi (another one first
# on PATH may not).
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" -c 'import pyatspi, dbus' 2>/dev/null || { echo "SKIP: Python's pyatspi is not installed"; exit 77; }
desktop_start 1280 800

# What Orca does when it starts: tell every program on the bus that a screen
# reader listens (Qt then opens its AT-SPI bridge).
"$python" - <<'PY'
import dbus
bus = dbus.SessionBus()
a11y = bus.get_object("org.a11y.Bus", "/org/a11y/bus")
dbus.Interface(a11y, "org.freedesktop.DBus.Properties").Set(
    "org.a11y.Status", "ScreenReaderEnabled", dbus.Boolean(True))
PY

desktop_run "$poiwerk"

"$python" - "$work/listing.txt" <<'PY' || fail "the accessible tree (see above)"
import sys, time
import pyatspi

def find_app():
    end = time.time() + 30
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == "Poiwerk" and app.childCount > 0:
                return app
        time.sleep(0.2)
    return None

def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]

def walk(node, depth, rows):
    rows.append((depth, node.getRoleName(), node.name, actions(node), node))
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, rows)

app = find_app()
if app is None:
    print("FAIL: no application \"Poiwerk\" on the accessibility bus")
    sys.exit(1)
rows = []
walk(app, 0, rows)
with open(sys.argv[1], "w", encoding="utf-8") as out:
    for depth, role, name, acts, _ in rows:
        out.write("%s%s \"%s\" %s\n" % ("  " * depth, role, name.replace("\n", "\\n"), acts))

failures = 0
def expect(what, ok):
    global failures
    print(("ok:   " if ok else "FAIL: ") + what)
    failures += 0 if ok else 1

def named(role, name):
    return [row for row in rows if row[1] == role and row[2] == name]

frames = [row for row in rows if row[0] == 1 and row[1] == "frame" and "Poiwerk" in row[2]]
expect("the main window is a frame named by its caption", len(frames) == 1)
for name in ["1: CSV mit korrigierten Koordinaten",
             "2: CSV mit korrigierten Koordinaten, lange Texte auf zwei Zeilen für das Nüvi 660",
             "3: ASC mit korrigierten Koordinaten, ersetzt die gewählte Liste"]:
    buttons = named("push button", name)
    expect("push button \"%s\" with a press action" % name, len(buttons) == 1 and len(buttons[0][3]) > 0)
info = named("push button", "Info")
expect("\"Info\" is a push button with an action", len(info) == 1 and len(info[0][3]) == 1)
expect("the memo is named \"Ergebnis\"",
       any(row[2] == "Ergebnis" and row[1] in ("text", "entry") for row in rows))
arrows = [row for row in rows if row[1] in ("image", "icon") and row[2].startswith("Pfeil: ")]
expect("six named arrows", len(arrows) == 6)
unnamed = [row for row in rows if row[1] in ("image", "icon") and not row[2]]
expect("no picture without a name", not unnamed)
other = [row for row in rows if row[2].startswith("Andere Geräte:")]
expect("\"Andere Geräte\" names GPI and opens its menu",
       len(other) == 1 and "GPI für Garmin" in other[0][2] and "ShowMenu" in other[0][3])
if other:
    states = other[0][4].getState()
    print("      \"Andere Geräte\": %s, has popup: %s" % (other[0][1], states.contains(pyatspi.STATE_HAS_POPUP)))
expect("no control named by its internal name", not [row for row in rows if row[2].startswith("LabelCounter")])

# Info pressed through AT-SPI: the info window opens, a dialog of the program.
if info:
    info[0][4].queryAction().doAction(0)
    end = time.time() + 20
    dialog = None
    while time.time() < end and dialog is None:
        for i in range(app.childCount):
            child = app.getChildAtIndex(i)
            if child is not None and child.getRoleName() == "dialog":
                dialog = child
        time.sleep(0.2)
    expect("pressing \"Info\" opens the info window", dialog is not None)
    if dialog is not None:
        back = [row for row in (lambda r: (walk(dialog, 0, r), r)[1])([]) if row[2] == "zurück"]
        expect("the info window has its \"zurück\" button", len(back) == 1)
        if back:
            back[0][4].queryAction().doAction(0)
sys.exit(1 if failures else 0)
PY
echo "--- accessible tree"
cat "$work/listing.txt" 2>/dev/null || true
if [ -n "$listing" ] && [ -f "$work/listing.txt" ]; then cp "$work/listing.txt" "$listing"; fi

kill "$app" 2>/dev/null || true
if [ "$failures" -gt 0 ]; then
  echo "--- program output"
  cat "$work/poiwerk.log"
  echo "$failures check(s) failed"
  exit 1
fi
echo "all accessibility checks passed"
