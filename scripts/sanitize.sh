#!/usr/bin/env bash
# The sanitized half of `scripts/test.sh --sanitize`, after its normal run: the whole suite under
# AddressSanitizer with UndefinedBehaviorSanitizer, halting on the first error; the tests that
# render on several threads or run renders at once under ThreadSanitizer; then every fuzz
# target for a bounded time (scripts/fuzz.sh). Each step is timed. The build trees are
# build/asan, build/tsan and build/fuzz (or $HALVEX_ASAN_BUILD_DIR, $HALVEX_TSAN_BUILD_DIR,
# $HALVEX_FUZZ_BUILD_DIR); HALVEX_FUZZ_SECONDS sets the time per fuzz target (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
step_script=sanitize.sh
root=$PWD
jobs=$(nproc)
suppressions="$root/scripts/sanitizers"
asan_build=${HALVEX_ASAN_BUILD_DIR:-build/asan}
tsan_build=${HALVEX_TSAN_BUILD_DIR:-build/tsan}

# Under ThreadSanitizer only the tests labelled "threads" run (tests/halvex_add_tests.cmake
# says which), and only their executables are built, which keeps the third build short.
tsan_target=halvex_thread_tests
tsan_label=threads

step "installing missing packages" bash scripts/deps.sh llvm
need_symbolizer

configure() {
  local build=$1
  shift
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVEX_WERROR=ON "$@"
}

quiet_step "address: configuring" "$asan_build/configure.log" configure "$asan_build" -DHALVEX_SANITIZE=address
quiet_step "address: building" "$asan_build/build.log" cmake --build "$asan_build" -j "$jobs"
step "address: testing" env \
  ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0" \
  ctest --test-dir "$asan_build" --output-on-failure --no-tests=error -j "$jobs"

quiet_step "thread: configuring" "$tsan_build/configure.log" configure "$tsan_build" -DHALVEX_SANITIZE=thread
quiet_step "thread: building" "$tsan_build/build.log" cmake --build "$tsan_build" -j "$jobs" --target "$tsan_target"
step "thread: testing" env \
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=7:suppressions=$suppressions/tsan.supp" \
  ctest --test-dir "$tsan_build" --output-on-failure --no-tests=error -j "$jobs" -L "$tsan_label"

step "fuzzing" bash scripts/fuzz.sh --time "${HALVEX_FUZZ_SECONDS:-60}"

report_times
