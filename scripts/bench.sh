#!/usr/bin/env bash
# Builds the benchmarks in Release, runs them on one thread and on every core, checks the peak
# memory of a 4K 16-bit render, and prints one row per case: its median time and that time in
# frame copies (the case's time over the time of copying the same frame on the same number of
# threads, in the same run), so that the figures hold on a loaded machine too.
#
#   scripts/bench.sh
#
# HALVEX_BENCH_REPETITIONS (default 5) sets the repetitions whose median is reported;
# HALVEX_BENCH_FILTER (a Google Benchmark regex) runs only some cases; the frame copies are
# always run, since every figure is measured against them.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

# At most four cores for the build: the machine is shared.
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVEX_BUILD_BENCH=ON \
  -DHALVEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target halvex-bench halvex-bench-memory >/dev/null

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

# The table, then the memory check, and the two headline figures last.
head -n -2 "$results/table.txt"
echo "${memory:-peak memory: the memory check failed (exit $memory_status)}"
tail -n 2 "$results/table.txt"
