// The whole render, as a compositing host runs it: the loaded module's FilterMain on our host,
// with the plate's two paths as the layer's masks.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "bench_cases.h"
#include "bench_host.h"
#include "halvex/runtime/effect_instance.h"
#include "plate_cache.h"
#include "render_setup.h"
#include "timed_runs.h"

namespace halvex::bench {
namespace {

void RenderBenchmark(benchmark::State& state, FrameFormat format, RenderCase render_case) {
    Plate& plate = PlateFor(format);
    runtime::EffectInstance effect(BenchHost(), BenchModule());
    try {
        SetUpRender(effect, render_case);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    std::string failure;
    TimeEachRun(state, NothingToPrepare, [&] {
        const runtime::CallResult result = effect.Render(plate.layer.world(), plate.output.world());
        failure = RenderFailure(result);
        // The render driver may still be growing: a render that did not finish is no figure.
        return failure.empty() ? kHostErrorNone : (result.error != 0 ? result.error : -1);
    });
    if (!failure.empty()) state.SetLabel(failure);
}

}  // namespace

void RegisterRenders(const FrameFormat& format) {
    for (const RenderCase render_case : {RenderCase::kDefault, RenderCase::kRefined}) {
        const std::string kind = std::string("render_") + RenderCaseName(render_case);
        benchmark::RegisterBenchmark(BenchmarkName(kind, format).c_str(), RenderBenchmark, format,
                                     render_case)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace halvex::bench
