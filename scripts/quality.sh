#!/usr/bin/env bash
# Scores Halvex Key's mattes against the benchmark's ground truth on the 27 photographs, both
# trimaps; --peers adds GEGL's and OpenCV's matting tools (installed if missing), timed, and
# writes bench/quality/README-section.md with bench/quality/comparison.png.
#
#   scripts/quality.sh [--peers] [--images GT01,GT04] [--jobs N] [--timeout S]
#   scripts/quality.sh --report-only           the table and README section again, from the last run
#   scripts/quality.sh --record-regression     re-record bench/quality/regression.txt
#   scripts/quality.sh --key-spaces            the photographs as scene-linear files in each key
#                                              space (--key-space stored, srgb, log): mean SADs
#
# HALVEX_QUALITY_DATA overrides the data folder; HALVEX_KEY the program to score.
set -euo pipefail
cd "$(dirname "$0")/.."

peers=0
for argument in "$@"; do
  [ "$argument" = "--peers" ] && peers=1
done

if ((peers)); then
  scripts/deps.sh python3 gegl libgegl-dev libopencv-dev libopencv-contrib-dev
else
  scripts/deps.sh python3
fi

# At most four cores: the machine is shared.
jobs=4
data=${HALVEX_QUALITY_DATA:-../shared/data/alphamatting-training-lowres}
release=build/release
program=${HALVEX_KEY:-}

# Build logs are shown only when a build fails; the table is what this script is for.
quietly() {
  local log
  if ! log=$("$@" 2>&1); then
    echo "$log" >&2
    echo "quality: failed: $*" >&2
    exit 1
  fi
}

if [ -z "$program" ]; then
  quietly cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release
  quietly cmake --build "$release" -j "$jobs" --target halvex-key halvex_key
  # The program is built beside the module; older trees put it under cli/.
  for candidate in "$release/halvex-key" "$release/cli/halvex-key"; do
    if [ -x "$candidate" ]; then program=$candidate; break; fi
  done
fi
if [ ! -x "${program:-}" ]; then
  echo "quality: halvex-key was not built (looked in $release and $release/cli)" >&2
  exit 2
fi

tools=build/quality
quietly cmake -S bench/quality -B "$tools" -G Ninja -DCMAKE_BUILD_TYPE=Release
quietly cmake --build "$tools" -j "$jobs"
quietly ctest --test-dir "$tools" --output-on-failure
if ((peers)); then
  for driver in peer-gegl peer-alphamat peer-grabcut; do
    if [ ! -x "$tools/$driver" ]; then
      echo "quality: $tools/$driver was not built; are its packages installed?" >&2
      exit 2
    fi
  done
fi

exec python3 -B bench/quality/quality.py --cli "$program" --tools "$tools" --data "$data" \
  --work "$tools/run" --jobs "$jobs" "$@"
