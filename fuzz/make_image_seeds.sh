#!/usr/bin/env bash
# Writes the seed images of the image_reader fuzz target: small files in every format the target
# picks, with the channel counts and sample types that take different paths through the reader.
# Each seed starts with the byte that picks its file name's extension (the order of kExtensions
# in image_reader_fuzz.cpp), plus 8 for a seed read as a trimap.
set -euo pipefail
cd "$(dirname "$0")/corpus/image_reader"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

extensions=(png tif exr ppm pgm bmp tga hdr)
index_of() {
  local i
  for i in "${!extensions[@]}"; do [[ ${extensions[$i]} == "$1" ]] && echo "$i" && return; done
  return 1
}

# seed NAME EXTENSION CHANNELS TYPE [trimap]
seed() {
  local name=$1 ext=$2 channels=$3 type=$4 as_trimap=${5:-}
  local file="$scratch/$name.$ext"
  oiiotool --pattern "fill:topleft=0,0.2,0.4,0:topright=1,0.5,0,1:bottomleft=0,1,0.25,0.5:bottomright=0.1,0,1,1" \
           5x3 "$channels" -d "$type" -o "$file"
  local prefix
  prefix=$(index_of "$ext")
  [[ -n $as_trimap ]] && prefix=$((prefix + 8))
  { printf "\\x$(printf %02x "$prefix")"; cat "$file"; } >"$name"
}

seed png_grey8 png 1 uint8
seed png_grey_alpha16 png 2 uint16
seed png_rgb8 png 3 uint8
seed png_rgba16 png 4 uint16
seed tif_rgba8 tif 4 uint8
seed tif_five_float tif 5 float
seed tif_rgb16 tif 3 uint16
seed exr_rgba_half exr 4 half
seed exr_rgb_float exr 3 float
seed ppm_rgb8 ppm 3 uint8
seed ppm_rgb16 ppm 3 uint16
seed pgm_grey8 pgm 1 uint8
seed bmp_rgba8 bmp 4 uint8
seed tga_rgba8 tga 4 uint8
seed hdr_rgb hdr 3 float
seed trimap_png png 1 uint8 trimap
seed trimap_exr exr 1 half trimap
