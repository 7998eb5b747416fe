#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang under AddressSanitizer and runs each for a
# bounded time, starting from its corpus and its kept regressions. A crash is minimised into
# fuzz/regressions/<target>/, where the normal test run replays it; commit it with the fix.
# Exits non-zero when any target found something.
#
#   scripts/fuzz.sh [--time SECONDS] [--jobs N] [--merge] [TARGET...]
#
# --time     seconds per target (default 60)
# --jobs     targets run at once (default: the number of cores)
# --merge    afterwards, fold the inputs that found new coverage into fuzz/corpus/<target>
# The build tree is build/fuzz (or $HALVEX_FUZZ_BUILD_DIR); it keeps each target's growing
# corpus between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
step_script=fuzz.sh
root=$PWD

seconds=60
jobs=$(nproc)
merge=0
targets=()
while (($#)); do
  case $1 in
    --time) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --merge) merge=1; shift ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
((${#targets[@]})) || targets=(json_paths svg_paths trimap_tracer param_values image_reader image_structure
                                  edit_document)

build=${HALVEX_FUZZ_BUILD_DIR:-build/fuzz}
mkdir -p "$build"
build=$(cd "$build" && pwd)

step "fuzz: installing missing packages" bash scripts/deps.sh clang libclang-rt-14-dev llvm
need_symbolizer
quiet_step "fuzz: configuring" "$build/configure.log" env CC=clang CXX=clang++ \
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVEX_WERROR=ON \
  -DHALVEX_SANITIZE=address -DHALVEX_BUILD_FUZZ=ON -DHALVEX_BUILD_TESTS=OFF
quiet_step "fuzz: building the targets" "$build/build.log" \
  cmake --build "$build" -j "$(nproc)" --target halvex_fuzzers

# Halt on the first report of any sanitizer, with a stack, and leave the leaks that are not
# ours aside (see the file).
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0}

# Runs one target; its log and its one-line summary land in $build/runs/<target>.
fuzz_one() {
  local target=$1
  local program="$build/fuzz/fuzz_$target"
  local run="$build/runs/$target"
  local corpus="$build/corpus/$target"
  local seeds="$root/fuzz/corpus/$target"
  local kept="$root/fuzz/regressions/$target"
  rm -rf "$run"
  mkdir -p "$run/artifacts" "$corpus"
  local dictionary=()
  [[ -f $root/fuzz/dictionaries/$target.dict ]] && dictionary=("-dict=$root/fuzz/dictionaries/$target.dict")
  local seed_folders=("$seeds")
  local limits=()
  # The image reader checks a file's layout and claimed sizes before the libraries allocate for
  # them (cli/src/image_structure.cpp, png_structure.cpp), so it runs under libFuzzer's own
  # memory limit: a file that still makes a library allocate without bound is a finding.
  local timeout=10
  [[ -d $kept ]] && seed_folders+=("$kept")

  local status=0
  local started=$SECONDS
  "$program" -max_total_time="$seconds" -timeout="$timeout" -print_final_stats=1 "${dictionary[@]}" "${limits[@]}" \
    -artifact_prefix="$run/artifacts/" "$corpus" "${seed_folders[@]}" >"$run/log" 2>&1 || status=$?
  local executions
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/log" | tail -1)
  local took=$((SECONDS - started))

  local finding="nothing"
  local artifact
  # libFuzzer writes slow units for inputs over ten seconds without failing the run: slowness
  # under AddressSanitizer on a busy machine is not a fault; the time-out above is the limit.
  artifact=$(find "$run/artifacts" -type f ! -name 'slow-unit-*' | head -1)
  if ((status != 0)) || [[ -n $artifact ]]; then
    if [[ -z $artifact ]]; then
      finding="failed without an input (exit status $status), see $run/log"
    else
      mkdir -p "$kept"
      local name
      name="$(basename "$artifact" | cut -d- -f1)-$(sha1sum "$artifact" | cut -c1-12)"
      # Smaller inputs make the cause plain; a finding that does not reproduce on its own
      # (a leak, a time-out) is kept as it was.
      "$program" "${limits[@]}" -minimize_crash=1 -max_total_time=30 -exact_artifact_path="$kept/$name" \
        "$artifact" >"$run/minimize.log" 2>&1 || true
      [[ -s $kept/$name ]] || cp "$artifact" "$kept/$name"
      finding="kept fuzz/regressions/$target/$name"
    fi
  fi
  printf '%-14s %5ss %12s  %s\n' "$target" "$took" "${executions:-?}" "$finding" >"$run/summary"
  [[ $finding == nothing ]]
}

echo "== fuzz: ${#targets[@]} targets, ${seconds}s each, $jobs at once" >&2
running=0
for target in "${targets[@]}"; do
  if [[ ! -x $build/fuzz/fuzz_$target ]]; then
    echo "fuzz.sh: no fuzz target $target" >&2
    exit 2
  fi
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$target" &
  running=$((running + 1))
done
wait || true

printf '%-14s %6s %12s  %s\n' target time executions finding
failed=0
for target in "${targets[@]}"; do
  cat "$build/runs/$target/summary"
  grep -q '  nothing$' "$build/runs/$target/summary" || failed=1
done

if ((merge)); then
  for target in "${targets[@]}"; do
    "$build/fuzz/fuzz_$target" -merge=1 "$root/fuzz/corpus/$target" "$build/corpus/$target" \
      >"$build/runs/$target/merge.log" 2>&1
  done
  echo "merged the new coverage into fuzz/corpus/" >&2
fi

if ((failed)); then
  for target in "${targets[@]}"; do
    if ! grep -q '  nothing$' "$build/runs/$target/summary"; then
      echo "== fuzz: $target" >&2
      grep -E -A30 '^==[0-9]+==ERROR|runtime error|deadly signal|fuzz_check|\.cpp:[0-9]+: ' \
        "$build/runs/$target/log" | head -60 >&2 || tail -40 "$build/runs/$target/log" >&2
    fi
  done
  echo "fuzz.sh: a target found a failure; its input is kept under fuzz/regressions/" >&2
  exit 1
fi
