// halvex-bench-phases: where a render's wall-clock time goes, stage by stage.
//
//     halvex-bench-phases [--threads=N] [--refined] [--frames=N] [--size=4K|HD] [--depth=16|8]
//
// Renders frame after frame through the effect's own render, which takes fresh intermediate
// worlds and a distance buffer from the host every frame, and prints the median wall-clock
// time of its set-up, of each stage it ran (the render's own list of stages) and of its
// teardown. Unlike the stage benchmarks, which reuse their worlds, this shows what first
// touching fresh memory costs, and in which stage; and on many threads, which stages stay
// serial. The whole render through the module is timed alongside, so the two can be checked
// against each other.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench_host.h"
#include "direct_call.h"
#include "halvex/runtime/effect_instance.h"
#include "plate_cache.h"
#include "render/render.h"
#include "render_setup.h"

namespace halvex::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    RenderCase render_case = RenderCase::kDefault;
    int32_t frames = 5;
    FrameFormat format{k4KWidth, k4KHeight, runtime::Depth::k16};
};

// Phase name -> the wall-clock milliseconds of each frame, in the order the phases first ran.
class PhaseTimes : public StageObserver {
public:
    void StageStarts(std::string_view) override { start_ = Clock::now(); }

    void StageEnds(std::string_view stage) override {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
        const std::string phase(stage);
        if (times_.find(phase) == times_.end()) order_.push_back(phase);
        times_[phase].push_back(ms);
    }

    void Print(double render_ms) const {
        double total = 0.0;
        for (const std::string& phase : order_) total += Median(times_.at(phase));
        std::printf("%-34s %12s %8s\n", "phase", "ms (median)", "share");
        for (const std::string& phase : order_) {
            const double ms = Median(times_.at(phase));
            std::printf("%-34s %12.2f %7.1f%%\n", phase.c_str(), ms, 100.0 * ms / total);
        }
        std::printf("%-34s %12.2f\n", "sum of the phases", total);
        std::printf("%-34s %12.2f\n", "whole render through the module", render_ms);
    }

    static double Median(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }

private:
    Clock::time_point start_;
    std::vector<std::string> order_;
    std::map<std::string, std::vector<double>> times_;
};

void RenderInPhases(runtime::EffectInstance& effect, Plate& plate, PhaseTimes& times) {
    DirectCall call(effect, plate.layer.world());
    const runtime::CallResult result{
        Render(call.in(), call.out(), call.params(), plate.output.get(), &times), *call.out()};
    if (const std::string failure = RenderFailure(result); !failure.empty()) {
        throw std::runtime_error(failure);
    }
}

double TimeWholeRenders(const Options& options) {
    Plate& plate = PlateFor(options.format);
    runtime::EffectInstance effect(BenchHost(), BenchModule());
    SetUpRender(effect, options.render_case);
    std::vector<double> times;
    for (int32_t frame = 0; frame < options.frames; ++frame) {
        const Clock::time_point start = Clock::now();
        const runtime::CallResult result = effect.Render(plate.layer.world(), plate.output.world());
        const Clock::time_point end = Clock::now();
        if (const std::string failure = RenderFailure(result); !failure.empty()) {
            throw std::runtime_error(failure);
        }
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    return PhaseTimes::Median(times);
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--refined") {
            options.render_case = RenderCase::kRefined;
        } else if (argument.substr(0, 9) == "--frames=") {
            options.frames = std::max(1, std::atoi(argv[i] + 9));
        } else if (argument == "--size=HD") {
            options.format.width = kHdWidth;
            options.format.height = kHdHeight;
        } else if (argument == "--size=4K") {
            options.format.width = k4KWidth;
            options.format.height = k4KHeight;
        } else if (argument == "--depth=8") {
            options.format.depth = runtime::Depth::k8;
        } else if (argument == "--depth=16") {
            options.format.depth = runtime::Depth::k16;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace
}  // namespace halvex::bench

int main(int argc, char** argv) {
    using namespace halvex::bench;
    Options options;
    if (!TakeThreadsFlag(argc, argv) || !ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: halvex-bench-phases [--threads=N] [--refined] [--frames=N] "
                     "[--size=4K|HD] [--depth=16|8]\n");
        return 2;
    }
    try {
        const double render_ms = TimeWholeRenders(options);
        PhaseTimes times;
        {
            halvex::runtime::EffectInstance effect(BenchHost(), BenchModule());
            SetUpRender(effect, options.render_case);
            Plate& plate = PlateFor(options.format);
            for (int32_t frame = 0; frame < options.frames; ++frame) {
                RenderInPhases(effect, plate, times);
            }
        }
        DropPlate();
        std::printf("render %s %s on %d threads, %d frames\n", options.format.Name().c_str(),
                    RenderCaseName(options.render_case), BenchHost().threads(), options.frames);
        times.Print(render_ms);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "halvex-bench-phases: %s\n", error.what());
        return 1;
    }
    return 0;
}
