#!/usr/bin/env bash
# Sizes a farm for halvex-key: what one frame costs to read, key and write, in HD and 4K, on
# one thread and on every core of this machine, and how many bytes it moves; then the frames per
# hour that N nodes reach before the shared file system's bandwidth caps them. Prints the
# README's tables. Plates are half-float RGBA EXRs with grain, as cameras' plates are, written
# once and then read from the page cache: the file system's part is what the bandwidth bounds.
#
#     bench/farm_sizing.sh [FRAMES]        (default 6 frames a case; medians are shown)
set -euo pipefail
cd "$(dirname "$0")/.."

frames=${1:-6}
build=build/release
scripts/deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target halvex-key halvex_key >/dev/null
program=$build/halvex-key

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)

# The example plate and its paths, scaled to the size.
make_case() {
  local name=$1 width=$2 height=$3
  mkdir -p "$work/$name"
  oiiotool examples/plate.png --resize "${width}x${height}" --ch R,G,B,A=1.0 \
    --noise:type=gaussian:mean=0:stddev=0.02 -d half --compression zip -o "$work/$name/plate.0001.exr"
  for ((f = 2; f <= frames; ++f)); do
    cp "$work/$name/plate.0001.exr" "$(printf '%s/%s/plate.%04d.exr' "$work" "$name" "$f")"
  done
  awk -v sx="$((width))" -v sy="$((height))" '
    { out = ""; rest = $0
      while (match(rest, /\[-?[0-9.]+, *-?[0-9.]+\]/)) {
        pair = substr(rest, RSTART + 1, RLENGTH - 2); split(pair, v, /, */)
        out = out substr(rest, 1, RSTART - 1) sprintf("[%.3f, %.3f]", v[1] * sx / 320, v[2] * sy / 240)
        rest = substr(rest, RSTART + RLENGTH) }
      print out rest }' examples/plate_paths.json >"$work/$name/paths.json"
}

median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Median read, key, write and whole-frame seconds of the frames, from the program's own lines.
measure() {
  local name=$1 threads=$2 times column
  rm -f "$work/$name"/k.*.exr
  times=$(cd "$work/$name" && "$OLDPWD/$program" render plate.####.exr -o k.####.exr --paths paths.json \
            --set "Cleanup Foreground/Cleanup 1/Path=cleanup" --frames "1-$frames" --threads "$threads" 2>&1 |
          sed -n 's/^frame .* done in \([0-9.]*\) s (read \([0-9.]*\) s, key \([0-9.]*\) s, write \([0-9.]*\) s).*/\2 \3 \4 \1/p')
  for column in 1 2 3 4; do
    awk -v c="$column" '{ print $c }' <<<"$times" | median
    echo -n " "
  done
  echo
}

declare -A result
for spec in "HD 1920 1080" "4K 3840 2160"; do
  read -r name width height <<<"$spec"
  make_case "$name" "$width" "$height"
  result[$name,1]=$(measure "$name" 1)
  result[$name,$cores]=$(measure "$name" "$cores")
  result[$name,in]=$(stat -c %s "$work/$name/plate.0001.exr")
  result[$name,out]=$(stat -c %s "$work/$name/k.0001.exr")
done

ms() { awk -v s="$1" 'BEGIN { printf "%.0f", s * 1000 }'; }
field() { echo "${result[$1,$2]}" | awk -v i="$3" '{ print $i }'; }

echo
echo "| per frame | HD, 1 thread | HD, $cores threads | 4K, 1 thread | 4K, $cores threads |"
echo "|---|---:|---:|---:|---:|"
for row in "read:1" "key:2" "write:3" "whole frame:4"; do
  label=${row%%:*}
  i=${row##*:}
  printf '| %s, ms |' "$label"
  for name in HD 4K; do
    for threads in 1 "$cores"; do printf ' %s |' "$(ms "$(field "$name" "$threads" "$i")")"; done
  done
  echo
done
printf '| file read + written, MB |'
for name in HD 4K; do
  mb=$(awk -v a="${result[$name,in]}" -v b="${result[$name,out]}" 'BEGIN { printf "%.1f + %.1f", a / 1e6, b / 1e6 }')
  printf ' %s | %s |' "$mb" "$mb"
done
echo

# Frames an hour for N nodes, each keying one task on all its cores, until the file system's
# bandwidth (bytes read and written per frame) caps them; three significant digits.
rate() { awk -v n="$1" -v t="$2" -v b="$3" -v f="$4" 'BEGIN {
  nodes = n * 3600 / t; cap = b * 1e9 * 3600 / f; v = nodes < cap ? nodes : cap
  digits = int(log(v) / log(10)) - 2; if (digits < 0) digits = 0; r = int(v / 10 ^ digits + 0.5) * 10 ^ digits
  s = sprintf("%d", r); out = ""; while (length(s) > 3) { out = "," substr(s, length(s) - 2) out; s = substr(s, 1, length(s) - 3) }
  printf "%s%s%s", s, out, nodes < cap ? "" : " (cap)" }'; }

echo
echo "| frames an hour, nodes of $cores cores | HD at 1 GB/s | HD at 10 GB/s | 4K at 1 GB/s | 4K at 10 GB/s |"
echo "|---|---:|---:|---:|---:|"
for nodes in 1 10 20 50 100 200 500; do
  printf '| %d |' "$nodes"
  for name in HD 4K; do
    for bandwidth in 1 10; do
      printf ' %s |' "$(rate "$nodes" "$(field "$name" "$cores" 4)" "$bandwidth" "$((result[$name,in] + result[$name,out]))")"
    done
  done
  echo
done
for name in HD 4K; do
  awk -v n="$name" -v f="$((result[$name,in] + result[$name,out]))" -v t="$(field "$name" "$cores" 4)" \
    'BEGIN { printf "%s: the cap comes at %.0f nodes for 1 GB/s, %.0f for 10 GB/s\n", n, 1e9 / f * t, 1e10 / f * t }'
done
