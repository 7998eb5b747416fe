#!/usr/bin/env bash
# Renders the README's picture: the plate, its matte and the result over a checkerboard.
#   examples/make_pictures.sh PATH/TO/halvex-key
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
key=("$program" render "$here/plate.png" --paths "$here/plate_paths.json" --quiet
     --set "Cleanup Foreground/Cleanup 1/Path=cleanup")
"${key[@]}" -o "$work/result.png"
"${key[@]}" -o "$work/matte.png" --matte
oiiotool --pattern checker:width=16:height=16:color1=0.35,0.35,0.35:color2=0.6,0.6,0.6 320x240 3 \
  --ch R,G,B,A=1.0 -o "$work/checker.png"
oiiotool "$work/result.png" --premult "$work/checker.png" --over --ch R,G,B -o "$work/over.png"
mkdir -p "$here/pictures"
oiiotool "$here/plate.png" "$work/matte.png" --ch 0,0,0 "$work/over.png" --mosaic:pad=4 3x1 \
  -d uint8 -o "$here/pictures/tour.png"
echo "$here/pictures/tour.png"
