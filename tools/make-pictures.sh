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

# Launcher icons (packaging/icons): the same sign drawn large, from the
# shapes of packaging/icons/poiwerk.svg, then scaled down for each size.
icons="$(cd "$(dirname "$0")/.." && pwd)/packaging/icons"
convert -size 256x256 xc:none \
  -draw "scale 8,8 fill #0040c0 stroke #002080 stroke-width 1 roundrectangle 1.5,3.5 28.5,30.5 4,4" \
  -draw "scale 8,8 fill #ffffff stroke none fill-rule evenodd path 'M8 27V9h6.5a5.5 5.5 0 0 1 0 11H11.5v7z M11.5 12v5h3a2.5 2.5 0 0 0 0-5z'" \
  -draw "scale 8,8 fill #dc0000 stroke #780000 stroke-width 0.8 path 'M25 1.5a4.5 4.5 0 0 1 4.5 4.5c0 3-4.5 9-4.5 9s-4.5-6-4.5-9A4.5 4.5 0 0 1 25 1.5z'" \
  -draw "scale 8,8 fill #ffffff stroke none circle 25,6 26.8,6" \
  -strip "PNG32:$icons/poiwerk-256.png"
for size in 16 22 24 32 48 64 128; do
  convert "$icons/poiwerk-256.png" -filter Lanczos -resize "${size}x${size}" -strip "PNG32:$icons/poiwerk-$size.png"
done
echo "icons written to $icons"
