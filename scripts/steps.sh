# shellcheck shell=bash
# The step runner the scripts share (source it). Each step is announced ("== name"), timed, and
# on failure named before the script exits with the step's status.
#
#   step NAME COMMAND...             the command's output shows as it runs
#   quiet_step NAME LOG COMMAND...   the output goes to LOG and is shown only when the step fails
#   report_times                     one line per step so far: its seconds and its name
#   need_symbolizer                  exits unless the sanitizers can name the frames of a stack
#
# A script sets step_script to its own name for the failure message.

step_times=()

report_times() {
  ((${#step_times[@]})) || return 0
  echo "== times${step_script:+ ($step_script)}" >&2
  printf '%s\n' "${step_times[@]}" >&2
}

# Records the step's time; on failure reports the times so far and exits with its status.
step_finished() {
  local name=$1 started=$2 status=$3
  step_times+=("$(printf '%6ss  %s' $((SECONDS - started)) "$name")")
  if ((status != 0)); then
    report_times
    echo "${step_script:-${0##*/}}: $name failed (exit status $status)" >&2
    exit "$status"
  fi
}

step() {
  local name=$1
  shift
  echo "== $name" >&2
  local started=$SECONDS status=0
  "$@" || status=$?
  step_finished "$name" "$started" "$status"
}

quiet_step() {
  local name=$1 log=$2
  shift 2
  echo "== $name" >&2
  mkdir -p "$(dirname "$log")"
  local started=$SECONDS status=0
  "$@" >"$log" 2>&1 || status=$?
  if ((status != 0)); then
    # A build's own report of what failed starts at its first "FAILED:"; the lines before it are
    # the steps that worked.
    local first
    first=$(grep -n -m1 '^FAILED: ' "$log" | cut -d: -f1) || true
    echo "-- $name: output${first:+ from the first failure} (all of it in $log)" >&2
    tail -n +"${first:-1}" "$log" >&2
  fi
  step_finished "$name" "$started" "$status"
}

# The sanitizers' suppressions match function names, which a stack of bare library offsets never
# shows: without llvm-symbolizer a known leak of a library would fail the run.
need_symbolizer() {
  if ! command -v llvm-symbolizer >/dev/null; then
    echo "${step_script:-${0##*/}}: no llvm-symbolizer on PATH (Debian's llvm package);" \
      "the sanitizers' suppressions cannot match without it" >&2
    exit 1
  fi
}
