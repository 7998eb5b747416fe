#!/usr/bin/env bash
# Builds Halvex Key and runs every test; exits non-zero when any step fails. On a fresh Debian
# machine it first installs what is missing. The build tree is build/test (or $HALVEX_BUILD_DIR).
# With --sanitize it goes on with the sanitizer builds and the fuzz targets (scripts/sanitize.sh).
# Configure and build output is kept in the build tree and shown only when that step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
step_script=test.sh

sanitize=0
if [[ ${1:-} == --sanitize ]]; then
  sanitize=1
fi

build=${HALVEX_BUILD_DIR:-build/test}
jobs=$(nproc)

step "installing missing packages" bash scripts/deps.sh clang-format-14
step "checking the format" bash scripts/format.sh --check
# The benchmarks are built too, so that a change elsewhere cannot leave them broken until the
# next scripts/bench.sh; they are run only there.
quiet_step "configuring" "$build/configure.log" \
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVEX_WERROR=ON \
  -DHALVEX_BUILD_BENCH=ON
quiet_step "building ($jobs jobs)" "$build/build.log" cmake --build "$build" -j "$jobs"
step "testing" ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs"
report_times

if ((sanitize)); then
  echo "== the normal run took ${SECONDS}s" >&2
  exec bash scripts/sanitize.sh
fi
