#!/usr/bin/env bash
# Builds Halvex Key in Release, keys the example plate with its paths, and says where the
# result and its matte are. Installs what is missing on a fresh Debian machine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target halvex-key halvex_key

out=out/demo
mkdir -p "$out"
key=("$build/halvex-key" render examples/plate.png --paths examples/plate_paths.json
     --set "Cleanup Foreground/Cleanup 1/Path=cleanup")
"${key[@]}" -o "$out/result.png"
"${key[@]}" -o "$out/matte.png" --matte --quiet

echo "result: $PWD/$out/result.png"
echo "matte:  $PWD/$out/matte.png"
