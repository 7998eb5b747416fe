#!/usr/bin/env bash
# Builds the benchmarks in Release, runs them on one thread and on every core, checks the peak
# memory of a 4K 16-bit render, and prints one row per case: its median time and that time in
# frame copies (the case's time over the time of copying the same frame on the same number of
# threads, in the same run), so that the figures hold on a loaded machine too. Then it keys a
# sequence of eight 4K EXR frames with halvex-key and copies the same frames with oiiotool, in
# turn, and gives the key's time in copies: what a user keying a shot waits for, reading and
# writing included.
#
#   scripts/bench.sh
#
# HALVEX_BENCH_REPETITIONS (default 5) sets the repetitions whose median is reported (3 for
# the sequence); HALVEX_BENCH_FILTER (a Google Benchmark regex) runs only some cases; the frame
# copies are always run, since every figure is measured against them. HALVEX_BENCH_SEQUENCE=0
# leaves the sequence out; HALVEX_BENCH_ROUNDS (default 5) sets how many pairs of processes
# measure the two render figures of the last lines.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

# At most four cores for the build: the machine is shared.
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVEX_BUILD_BENCH=ON \
  -DHALVEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target halvex-bench halvex-bench-memory halvex-key halvex_key \
  >/dev/null

repetitions=${HALVEX_BENCH_REPETITIONS:-5}
filter=${HALVEX_BENCH_FILTER:-.}
results=$build/results
mkdir -p "$results"

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) cores," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"

# One run per thread count; 0 asks the host for every core.
run() {
  local threads=$1
  "$build/bench/halvex-bench" --threads="$threads" \
    --benchmark_filter="frame_copy|$filter" \
    --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_min_time=0.1 --benchmark_format=csv \
    >"$results/threads-$threads.csv" 2>"$results/threads-$threads.log" || {
    cat "$results/threads-$threads.log" >&2
    exit 1
  }
}
run 1
run 0
cores=$(sed -n 's/^host_threads: //p' "$results/threads-0.log")

memory_status=0
memory=$("$build/bench/halvex-bench-memory" --threads=0) || memory_status=$?

# Rows of the CSV: "kind/size/depth/manual_time[_median]",iterations,real_time,cpu_time,unit,...
awk -F, -v cores="$cores" '
  function millis(value, unit) {
    if (unit == "ns") return value / 1e6
    if (unit == "us") return value / 1e3
    if (unit == "s") return value * 1e3
    return value
  }
  FNR == 1 { threads = FILENAME ~ /threads-1\.csv$/ ? 1 : cores }
  # The median of the repetitions; a single repetition has only its own row.
  $1 ~ /manual_time(_median)?"$/ {
    name = $1
    gsub(/"/, "", name)
    median = name ~ /_median$/
    n = split(name, part, "/")
    kind = part[1]; gsub(/_/, " ", kind)
    format = part[2] " " part[3]
    key = kind " " format
    if (!median && ((key, threads) in is_median)) next
    if (median) is_median[key, threads] = 1
    ms[key, threads] = millis($3, $5)
    if (kind == "frame copy") copy[format, threads] = ms[key, threads]
    if (!(key in seen)) { seen[key] = 1; order[++count] = key; format_of[key] = format }
  }
  END {
    printf "%-38s %7s %12s %13s\n", "case", "threads", "ms (median)", "frame copies"
    for (i = 1; i <= count; ++i) {
      key = order[i]
      for (t = 1; t <= 2; ++t) {
        th = t == 1 ? 1 : cores
        if (!((key, th) in ms)) continue
        c = copy[format_of[key], th]
        printf "%-38s %7d %12.2f %13.1f\n", key, th, ms[key, th], (c > 0 ? ms[key, th] / c : 0)
      }
    }
    key = "render default 4K 16-bit"
    print ""
    if ((key, 1) in ms && (key, cores) in ms) {
      printf "render 4K 16-bit default, 1 thread: %.1f frame copies\n", ms[key, 1] / copy["4K 16-bit", 1]
      printf "render 4K 16-bit default, speed-up on %d cores: %.2f\n", cores, ms[key, 1] / ms[key, cores]
    } else {
      print "render 4K 16-bit default, 1 thread: not measured"
      print "render 4K 16-bit default, speed-up on " cores " cores: not measured"
    }
  }
' "$results/threads-1.csv" "$results/threads-0.csv" >"$results/table.txt"

# The sequence: eight 4K frames as a compositor hands them over, half-float RGB EXR with zip
# compression, made once with oiiotool: a gradient and a box of another colour under noise
# that changes from frame to frame; the paths are two circles of 64 points, inside and around
# the box's middle.
sequence=$build/sequence
sequence_frames=8
make_sequence() {
  mkdir -p "$sequence"
  for frame in $(seq 1 "$sequence_frames"); do
    oiiotool --pattern fill:topleft=0.15,0.3,0.6:topright=0.3,0.5,0.8:bottomleft=0.1,0.25,0.15:bottomright=0.2,0.35,0.25 \
      3840x2160 3 --fill:color=0.85,0.45,0.3 1200x800+1320+680 \
      --pattern noise:type=gaussian:mean=0:stddev=0.02:seed="$frame" 3840x2160 3 --add \
      -d half --compression zip -o "$(printf '%s/plate.%04d.exr' "$sequence" "$frame")"
  done
  awk 'BEGIN {
    pi = atan2(0, -1); split("350 520", radius, " "); split("inside outside", name, " ")
    printf "{\"masks\": ["
    for (m = 1; m <= 2; ++m) {
      printf "%s{\"name\": \"%s\", \"closed\": true, \"points\": [", (m > 1 ? ", " : ""), name[m]
      for (i = 0; i < 64; ++i) {
        a = 2 * pi * i / 64
        printf "%s[%.2f, %.2f]", (i ? ", " : ""), 1920 + radius[m] * cos(a), 1080 + radius[m] * sin(a)
      }
      printf "]}"
    }
    print "]}"
  }' >"$sequence/paths.json"
}

# Wall-clock seconds of a command.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v start="$start" -v end="$end" 'BEGIN { print end - start }'
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

sequence_times=""
sequence_line="sequence 4K EXR: not measured"
if [ "${HALVEX_BENCH_SEQUENCE:-1}" != 0 ]; then
  [ -f "$(printf '%s/plate.%04d.exr' "$sequence" "$sequence_frames")" ] &&
    [ -f "$sequence/paths.json" ] || make_sequence
  copies=() keys=()
  # In turn, so that both meet the same load; every output is removed before the next run.
  for run in 1 2 3; do
    rm -f "$sequence"/copy.*.exr "$sequence"/key.*.exr
    copies+=("$(seconds oiiotool --frames 1-"$sequence_frames" "$sequence/plate.#.exr" \
      -o "$sequence/copy.#.exr")")
    keys+=("$(seconds "$build/halvex-key" render "$sequence/plate.####.exr" \
      --paths "$sequence/paths.json" --frames 1-"$sequence_frames" \
      -o "$sequence/key.####.exr" --quiet)")
  done
  rm -f "$sequence"/copy.*.exr "$sequence"/key.*.exr
  copy=$(median "${copies[@]}")
  key=$(median "${keys[@]}")
  sequence_times=$(awk -v frames="$sequence_frames" -v copy="$copy" -v key="$key" 'BEGIN {
    printf "sequence of %d 4K EXR frames, median of 3 runs: oiiotool copy %.2f s, halvex-key render %.2f s", frames, copy, key }')
  sequence_line=$(awk -v copy="$copy" -v key="$key" 'BEGIN {
    printf "sequence 4K EXR: %.2f x oiiotool copy", key / copy }')
fi

# The render's two headline figures come from rounds of processes of their own, one on one
# thread and one on every core in turn, and are taken from the median times: where a
# process's memory lands decides its speed for as long as it lives (on a virtual machine, one
# process rendered the 4K frame on one thread in 170 ms every time and the next in 245 ms every
# time), so a single process per thread count gives figures that move by half from run to run.
# HALVEX_BENCH_ROUNDS (default 5) sets the rounds; 0 leaves the headline to the table's runs.
rounds=${HALVEX_BENCH_ROUNDS:-5}
headline='render_default/4K/16-bit'
in_rounds=0
[ "$rounds" -gt 0 ] && [[ $headline =~ $filter ]] && in_rounds=1
if [ "$in_rounds" = 1 ]; then
  rm -f "$results"/round-*
  for round in $(seq 1 "$rounds"); do
    for threads in 1 0; do
      "$build/bench/halvex-bench" --threads="$threads" \
        --benchmark_filter="^(frame_copy|render_default)/4K/16-bit" \
        --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
        --benchmark_min_time=0.1 --benchmark_format=csv \
        >"$results/round-$round-$threads.csv" 2>"$results/round-$round-$threads.log" || {
        cat "$results/round-$round-$threads.log" >&2
        exit 1
      }
    done
  done
  # A case's median time in each round (both cases count in ms), one line each.
  round_times() {
    awk -F, -v name="\"$1/4K/16-bit/manual_time_median\"" '$1 == name { print $3 }' \
      "$results"/round-*-"$2".csv
  }
  # The median of each time over the rounds, then their ratios: the copy and the render move
  # each with its own process, so a ratio taken within a round carries the noise of both.
  # shellcheck disable=SC2046 # one time per word
  headline_lines=$(awk -v cores="$cores" -v render1="$(median $(round_times render_default 1))" \
    -v copy1="$(median $(round_times frame_copy 1))" \
    -v render_all="$(median $(round_times render_default 0))" 'BEGIN {
      printf "render 4K 16-bit default, 1 thread: %.1f frame copies\n", render1 / copy1
      printf "render 4K 16-bit default, speed-up on %d cores: %.2f\n", cores, render1 / render_all
    }')
else
  headline_lines=$(tail -n 2 "$results/table.txt")
fi

# The table, then the memory check and the sequence's times, and the three headline figures
# last.
head -n -2 "$results/table.txt"
echo "${memory:-peak memory: the memory check failed (exit $memory_status)}"
[ -n "$sequence_times" ] && echo "$sequence_times"
[ "$in_rounds" = 1 ] &&
  echo "headline figures: medians of $rounds rounds of a process on 1 thread and one on $cores"
echo "$sequence_line"
echo "$headline_lines"
