#!/usr/bin/env bash
# Draws the pictures of the window program with ImageMagick: the blue
# downward arrow (JPEG), the open folder of the three buttons (16 x 16,
# 16 colours), the window icon (32 x 32, 16 colours) and, from that icon,
# the program icon of poiwerk.exe (Windows icon file, 32 x 32 and 16 x 16).
# Run it from anywhere; it writes into ui/pictures/.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/ui/pictures"
mkdir -p "$out"
command -v convert >/dev/null || { echo "make-pictures.sh needs ImageMagick (convert)" >&2; exit 1; }

# Arrow, on the window's grey so that it sits on the background without a box.
convert -size 33x33 'xc:rgb(212,208,200)' \
  -fill 'rgb(0,0,255)' -stroke 'rgb(0,0,150)' -strokewidth 1 \
  -draw 'polygon 12,2 20,2 20,16 28,16 16,29 4,16 12,16' \
  -strip -quality 92 "$out/arrow.jpg"

# Open folder: the back with its tab, the front flap tilted open.
convert -size 16x16 xc:none \
  -fill 'rgb(192,160,0)' -stroke 'rgb(96,72,0)' -strokewidth 1 \
  -draw 'polygon 1,3 5,3 6,4 12,4 12,13 1,13' \
  -fill 'rgb(255,224,96)' \
  -draw 'polygon 3,7 15,7 12,13 1,13' \
  +antialias -colors 16 -strip "PNG8:$out/folder16.png"

# Window icon: a parking sign with a red map pin.
convert -size 32x32 xc:none \
  -fill 'rgb(0,64,192)' -stroke 'rgb(0,32,128)' -strokewidth 1 \
  -draw 'roundrectangle 1,3 28,30 4,4' \
  -stroke none -fill white -font DejaVu-Sans-Bold -pointsize 22 \
  -draw 'text 6,26 "P"' \
  -fill 'rgb(220,0,0)' -stroke 'rgb(120,0,0)' \
  -draw 'circle 25,6 25,1' -draw 'polygon 21,8 29,8 25,15' \
  -fill white -stroke none -draw 'circle 25,6 25,4' \
  -colors 16 -strip "PNG8:$out/poiwerk32.png"

# Program icon for Windows (Explorer, task bar): the window icon as it is,
# and a 16 x 16 copy of it for small views.
convert "$out/poiwerk32.png" \( -clone 0 -resize 16x16 \) -colors 16 "ICO:$out/poiwerk.ico"

echo "pictures written to $out"
