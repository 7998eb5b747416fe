#!/usr/bin/env bash
# Builds Halvex Key and runs every test; exits non-zero when any step fails. On a fresh Debian
# machine it first installs what is missing. The build tree is build/test (or $HALVEX_BUILD_DIR).
# With --sanitize it goes on with the sanitizer builds and the fuzz targets (scripts/sanitize.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=0
if [[ ${1:-} == --sanitize ]]; then
  sanitize=1
fi

build=${HALVEX_BUILD_DIR:-build/test}
jobs=$(nproc)

# Runs one step; on failure says which step failed before exiting with its status.
step() {
  local name=$1
  shift
  echo "== $name" >&2
  local status=0
  "$@" || status=$?
  if ((status != 0)); then
    echo "test.sh: $name failed (exit status $status)" >&2
    exit "$status"
  fi
}

# Configure output is long and rarely interesting: keep it, show it only when configure fails.
configure() {
  mkdir -p "$build"
  if ! cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVEX_WERROR=ON \
       >"$build/configure.log" 2>&1; then
    cat "$build/configure.log" >&2
    return 1
  fi
}

step "installing missing packages" bash scripts/deps.sh
step "configuring" configure
step "building" cmake --build "$build" -j "$jobs"
step "testing" ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs"

if ((sanitize)); then
  echo "== the normal run took ${SECONDS}s" >&2
  exec bash scripts/sanitize.sh
fi
