// Timing only the work itself: whatever puts a run's inputs back in place happens outside the
// clock, so a stage that changes its own input is timed on the input a render hands it.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "host/types.h"

namespace halvex::bench {

// For benchmarks registered with UseManualTime(): each iteration calls prepare(), untimed,
// then run(), timed; run returns a HostError, and a failure ends the benchmark with it.
template <class Prepare, class Run>
void TimeEachRun(benchmark::State& state, Prepare&& prepare, Run&& run) {
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        prepare();
        const Clock::time_point start = Clock::now();
        const HostError error = run();
        const Clock::time_point end = Clock::now();
        if (error != kHostErrorNone) {
            state.SkipWithError(("failed with host error " + std::to_string(error)).c_str());
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

inline void NothingToPrepare() {}

}  // namespace halvex::bench
