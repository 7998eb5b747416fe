#!/usr/bin/env bash
# halvex-key on a real Slurm cluster, started here for the test: the installed program submits
# a sequence as a job array, the tasks key their chunks on one CPU each, and every frame must
# come out with the bytes of a local render. Then the faults a farm sees: a task cancelled with
# scancel and one killed with SIGTERM in the middle of a frame leave no partial file anywhere,
# and a resubmission with --skip-existing completes the sequence with the same bytes.
#
#     slurm_farm_test.sh PROGRAM SOURCE_DIR WORK_DIR
set -euo pipefail

program=$1
source_dir=$2
work=$3

here=$(cd "$(dirname "$0")" && pwd)
source "$here/slurm_cluster.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"/{logs,small,out,ref,hd,hd-out,hd-ref}
# Sockets need a short path; the rest stays in the build tree, for a look after a failure.
cluster_home=$(mktemp -d /tmp/halvex-slurm.XXXXXX)
trap 'cluster_stop; rm -rf "$cluster_home"' EXIT
cpus=$(nproc)
((cpus > 4)) && cpus=4
cluster_start "$cluster_home" "$cpus"
echo "cluster up with $cpus CPUs after ${SECONDS}s; the program: $program"

# Submits from the work folder and prints the job id; the tasks' logs go to logs/NAME-TASK.log.
submit() {
  local name=$1
  shift
  (cd "$work" && "$program" submit slurm "$@" -- --cpus-per-task=1 --output="$work/logs/$name-%a.log")
}

# Compares frames first .. last of out/ with ref/, byte for byte.
same_as_local() {
  local out=$1 ref=$2 first=$3 last=$4 f name
  for ((f = first; f <= last; ++f)); do
    printf -v name 'k.%04d.exr' "$f"
    [[ -f $work/$out/$name ]] || fail "$out/$name is missing"
    cmp -s "$work/$out/$name" "$work/$ref/$name" || fail "$out/$name differs from the local render"
  done
}

# Nothing but finished frames anywhere: no temporary or partial file in the outputs, the work
# folder or the cluster's.
only_frames_in() {
  local out=$1 stray
  stray=$(find "$work/$out" -type f ! -regex '.*/k\.[0-9][0-9][0-9][0-9]\.exr' -print)
  [[ -z $stray ]] || fail "files left in $out that are not frames: $stray"
  stray=$(find "$work" "$cluster_home" -name '*partial*' -print)
  [[ -z $stray ]] || fail "partial files left: $stray"
}

# --- 40 small frames in chunks of 5 -------------------------------------------------------
oiiotool --frames 1-40 "$source_dir/examples/plate.png" --addc "{FRAME_NUMBER/200}" -o "$work/small/plate.#.png"
small=(--paths "$source_dir/examples/plate_paths.json" --set "Cleanup Foreground/Cleanup 1/Path=cleanup" --frames 1-40)
job=$(submit small small/plate.####.png -o out/k.####.exr "${small[@]}" --chunk 5)
echo "submitted job $job: 40 frames in 8 tasks"
(cd "$work" && "$program" render small/plate.####.png -o ref/k.####.exr "${small[@]}" --quiet)
cluster_wait_job "$job" 300
same_as_local out ref 1 40
only_frames_in out
for task in 0 1 2 3 4 5 6 7; do
  log=$work/logs/small-$task.log
  grep -q "^openjd_status: keying 5 frames (.*) on 1 thread$" "$log" || fail "task $task did not key on its one CPU: $(cat "$log")"
  grep -q "^openjd_status: 5 frames keyed" "$log" || fail "task $task did not finish: $(cat "$log")"
done
echo "40 frames keyed on the farm, each the same as the local render (${SECONDS}s)"

# --- Faults: 24 HD frames in chunks of 6 --------------------------------------------------
# One plate for all: the small frames above already tell frames apart, and oiiotool takes a
# while over each HD frame.
oiiotool "$source_dir/examples/plate.png" --resize 1920x1080 -d uint16 -o "$work/hd/plate.0001.tif"
for ((f = 2; f <= 24; ++f)); do
  cp "$work/hd/plate.0001.tif" "$(printf '%s/hd/plate.%04d.tif' "$work" "$f")"
done
cat >"$work/hd/paths.json" <<'EOF'
{"masks": [
  {"name": "inside", "points": [[750, 338], [1170, 338], [1170, 742], [750, 742]]},
  {"name": "outside", "vertices": [[960, 9], [1530, 477], [960, 945], [390, 477]],
   "in_tangents": [[-314.82, 0], [0, -258.48], [314.82, 0], [0, 258.48]],
   "out_tangents": [[314.82, 0], [0, 258.48], [-314.82, 0], [0, -258.48]]}]}
EOF
hd=(--paths hd/paths.json --frames 1-24)
(cd "$work" && "$program" render hd/plate.####.tif -o hd-ref/k.####.exr "${hd[@]}" --quiet)
job=$(submit faults hd/plate.####.tif -o hd-out/k.####.exr "${hd[@]}" --chunk 6)
echo "submitted job $job: 24 HD frames in 4 tasks; cancelling task 0, killing task 1"

# A task is in the middle of a frame once it has said that it finished one.
started() { grep -q "^frame .* done" "$work/logs/faults-$1.log" 2>/dev/null; }
cluster_wait_for 120 started 0 || fail "task 0 never finished a frame"
scancel "${job}_0"
cluster_wait_for 120 started 1 || fail "task 1 never finished a frame"
task_job=$(squeue -h -j "${job}_1" -o %A)
pid=$(scontrol listpids "$task_job" | awk '$3 == "batch" {print $1; exit}') || true
[[ -n $pid ]] || fail "no process for task 1: $(scontrol listpids "$task_job" 2>&1)"
kill -TERM "$pid"
cluster_wait_job "$job" 300

for task in 0 1; do
  log=$work/logs/faults-$task.log
  grep -q "stopped by SIGTERM" "$log" || fail "task $task was not stopped in the middle: $(cat "$log")"
done
only_frames_in hd-out
kept=$(find "$work/hd-out" -type f | wc -l)
((kept < 24)) || fail "the stopped tasks finished every frame anyway"
for file in "$work"/hd-out/*.exr; do
  cmp -s "$file" "$work/hd-ref/$(basename "$file")" || fail "$file, kept after the faults, is not whole"
done
echo "after the faults: $kept whole frames, nothing partial (${SECONDS}s)"

job=$(submit retry hd/plate.####.tif -o hd-out/k.####.exr "${hd[@]}" --chunk 6 --skip-existing)
cluster_wait_job "$job" 300
same_as_local hd-out hd-ref 1 24
only_frames_in hd-out
grep -q "skipped, the output exists" "$work"/logs/retry-*.log || fail "the retry keyed every frame again"
echo "the retry with --skip-existing completed the sequence with the same bytes (${SECONDS}s)"
