#!/usr/bin/env bash
# Draws the example plate with oiiotool: a warm object with a soft edge and a few fine strands,
# in front of a cool, slightly grainy gradient. Synthetic, so free of any licence.
#   examples/make_plate.sh [OUTPUT]      (default: examples/plate.png)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
output="${1:-$here/plate.png}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

size=320x240
# The object's coverage: a box and three strands, softened into a gradual edge.
oiiotool --pattern constant:color=0 $size 1 \
  --box:color=1:fill=1 110,60,210,180 \
  --line:color=1 150,60,118,18 --line:color=1 160,60,162,10 --line:color=1 172,60,205,22 \
  --line:color=1 151,60,119,18 --line:color=1 161,60,163,10 --line:color=1 173,60,206,22 \
  --blur 7x7 -o "$work/coverage.exr"
# Object colour times coverage, with the coverage as alpha: an associated foreground layer.
oiiotool --pattern fill:top=0.95,0.62,0.22:bottom=0.78,0.28,0.12 $size 3 \
  "$work/coverage.exr" --ch 0,0,0 --mul "$work/coverage.exr" --chappend --chnames R,G,B,A \
  -o "$work/foreground.exr"
oiiotool "$work/foreground.exr" \
  --pattern fill:top=0.16,0.36,0.58:bottom=0.05,0.13,0.27 $size 3 \
  --noise:type=gaussian:mean=0:stddev=0.003:seed=7 --ch R,G,B,A=1.0 \
  --over --ch R,G,B -d uint8 -o "$output"
echo "$output"
