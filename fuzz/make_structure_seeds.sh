#!/usr/bin/env bash
# Writes the seed files of the image_structure fuzz target: small TIFF and OpenEXR files in the
# layouts the check walks (strips, tiles, BigTIFF, several directories; scanlines, tiles,
# several parts).
set -euo pipefail
cd "$(dirname "$0")/corpus/image_structure"
pattern="fill:top=0,0.2,0.4,1:bottom=1,0.5,0,1"
oiiotool --pattern "$pattern" 8x6 4 -d uint16 --compression zip -o tiff_strips.tif
oiiotool --pattern "$pattern" 8x6 3 -d uint8 --tile 16 16 -o tiff_tiles.tif
oiiotool --pattern "$pattern" 8x6 1 -d float --attrib tiff:bigtiff 1 -o tiff_big.tif
oiiotool --pattern "$pattern" 8x6 3 -d uint8 --pattern "$pattern" 4x4 3 -d uint8 --siappend -o tiff_pages.tif
oiiotool --pattern "$pattern" 8x6 4 -d half -o exr_scanlines.exr
oiiotool --pattern "$pattern" 8x6 4 -d half --tile 16 16 -o exr_tiles.exr
oiiotool --pattern "$pattern" 8x6 1 --chnames Z -d float --attrib oiio:subimagename depth \
         --pattern "$pattern" 8x6 4 -d half --attrib oiio:subimagename rgba --siappend -o exr_parts.exr
for seed in *.tif *.exr; do mv "$seed" "${seed%.*}"; done
