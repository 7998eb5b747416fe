// halvex-bench: the speed benchmarks, on one thread count per run.
//
//     halvex-bench --threads=1 --benchmark_repetitions=5
//     halvex-bench --threads=0 --benchmark_filter='render_default/4K'   (0: every core)
//
// Every other flag goes to Google Benchmark. scripts/bench.sh runs it on one thread and on
// every core and prints the table of frame copies.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <string>

#include "bench_cases.h"
#include "bench_host.h"
#include "plate_cache.h"
#include "stage_scene.h"

int main(int argc, char** argv) {
    using namespace halvex::bench;
    if (!TakeThreadsFlag(argc, argv)) return 2;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

    benchmark::AddCustomContext("host_threads", std::to_string(BenchHost().threads()));
    for (const FrameFormat& format : BenchFormats()) {
        RegisterFrameCopy(format);
        RegisterStages(format);
        RegisterRenders(format);
    }
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "halvex-bench: %s\n", error.what());
        DropScene();
        DropPlate();
        return 1;
    }
    DropScene();
    DropPlate();
    benchmark::Shutdown();
    return 0;
}
