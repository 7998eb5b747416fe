#!/usr/bin/env bash
# Builds the halvex_key Python module in Release (build/bench, as scripts/bench.sh does) and
# prints what keying from Python costs beyond the render for a 4K frame, and what eight Python
# threads at once gain over the same renders one after another.
set -euo pipefail
cd "$(dirname "$0")/../.."

scripts/deps.sh

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVEX_BUILD_BENCH=ON \
  -DHALVEX_BUILD_TESTS=OFF >/dev/null
# At most four cores for the build: the machine is shared.
cmake --build "$build" -j 4 --target halvex_key_python >/dev/null
# Debian's interpreter, the one the module is built for.
PYTHONPATH="$build/python" exec /usr/bin/python3 bench/python/binding_bench.py
