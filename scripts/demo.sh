#!/usr/bin/env bash
# Builds Halvex Key in Release, keys the example plate with its paths, and says where the
# result and its matte are. Installs what is missing on a fresh Debian machine. Configure and
# build output go to build/release/configure.log and build.log, shown only when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
step_script=demo.sh

build=build/release
jobs=$(nproc)
out=out/demo

step "installing missing packages" bash scripts/deps.sh --build-only
quiet_step "configuring (Release, in $build)" "$build/configure.log" \
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVEX_BUILD_TESTS=OFF \
  -DHALVEX_BUILD_PYTHON=OFF
quiet_step "building halvex-key and halvex_key.so ($jobs jobs)" "$build/build.log" \
  cmake --build "$build" -j "$jobs" --target halvex-key halvex_key

key() {
  mkdir -p "$out"
  local render=("$build/halvex-key" render examples/plate.png --paths examples/plate_paths.json
                --set "Cleanup Foreground/Cleanup 1/Path=cleanup")
  "${render[@]}" -o "$out/result.png"
  "${render[@]}" -o "$out/matte.png" --matte --quiet
}
step "keying examples/plate.png with examples/plate_paths.json" key

echo "result: $PWD/$out/result.png"
echo "matte:  $PWD/$out/matte.png"
echo "done in ${SECONDS}s"
