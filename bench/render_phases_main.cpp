// halvex-bench-phases: where a render's wall-clock time goes, stage by stage.
//
//     halvex-bench-phases [--threads=N] [--refined] [--frames=N] [--size=4K|HD] [--depth=16|8]
//
// Runs the render's stages in the render's order, frame after frame, each frame on intermediate
// worlds and a distance buffer fresh from the host as the render gets them, and prints the
// median wall-clock time of each stage. Unlike the stage benchmarks, which reuse their worlds,
// this shows what first touching fresh memory costs, and in which stage; and on many threads,
// which stages stay serial. The whole render through the module is timed alongside, so the
// two can be checked against each other.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench_host.h"
#include "common/pixel_traits.h"
#include "extract/extract_alpha.h"
#include "extract/region_colors.h"
#include "extract/smooth_estimate.h"
#include "halvex/runtime/effect_instance.h"
#include "paths/path_probe.h"
#include "plate_cache.h"
#include "refine/cleanup_stroke.h"
#include "refine/feather_matte.h"
#include "refine/thin_matte.h"
#include "refine/threshold_matte.h"
#include "render/region_map.h"
#include "render_setup.h"
#include "stage_scene.h"

namespace halvex::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    RenderCase render_case = RenderCase::kDefault;
    int32_t frames = 5;
    FrameFormat format{k4KWidth, k4KHeight, runtime::Depth::k16};
};

// The render's own working memory, taken and given back through the host's callbacks.
struct WorkingWorlds {
    World region_map{};
    World foreground{};
    World background{};
    HostMemHandle distance_handle = nullptr;
    uint32_t* distance = nullptr;
};

void Check(HostError error, const char* phase) {
    if (error != kHostErrorNone) {
        throw std::runtime_error(std::string(phase) + " failed with " + std::to_string(error));
    }
}

// Phase name -> the wall-clock milliseconds of each frame, in the order the phases first ran.
class PhaseTimes {
public:
    void Time(const char* phase, const std::function<HostError()>& work) {
        const Clock::time_point start = Clock::now();
        const HostError error = work();
        const Clock::time_point end = Clock::now();
        Check(error, phase);
        if (times_.find(phase) == times_.end()) order_.push_back(phase);
        times_[phase].push_back(std::chrono::duration<double, std::milli>(end - start).count());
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
    std::vector<std::string> order_;
    std::map<std::string, std::vector<double>> times_;
};

void RenderInPhases(StageScene& s, const Options& options, PhaseTimes& times) {
    HostInData* in = s.in_data();
    const HostUtilityCallbacks& utils = *in->utils;
    const FrameFormat& format = s.format;
    const bool deep = format.depth == runtime::Depth::k16;
    const bool refined = options.render_case == RenderCase::kRefined;
    WorkingWorlds w;
    ProgressRecord progress{0, format.height, format.height};

    times.Time("take working memory", [&] {
        const uint32_t flags = deep ? uint32_t{kNewWorldFlagDeep} : 0u;
        for (World* world : {&w.region_map, &w.foreground, &w.background}) {
            if (HostError error = utils.new_world(in->effect_ref, format.width, format.height,
                                                  flags, world)) {
                return error;
            }
        }
        w.distance_handle = utils.new_handle(uint64_t{4} * format.width * format.height);
        if (w.distance_handle == nullptr) return HostError{kHostErrorOutOfMemory};
        w.distance = static_cast<uint32_t*>(utils.lock_handle(w.distance_handle));
        return HostError{kHostErrorNone};
    });
    PathMode mode;
    times.Time("path mode", [&] {
        return ChoosePathMode(in, s.path_query, s.path_data, kInsidePath, kOutsidePath, mode);
    });
    const std::array<int32_t, kPathsPerSet> inside{kInsidePath};
    const std::array<int32_t, kPathsPerSet> outside{kOutsidePath};
    times.Time("region map (two masks, 7 passes)", [&] {
        return BuildRegionMap(in, progress, s.output.get(), &w.region_map, s.path_query,
                              s.path_data, s.mask, mode, inside, outside, 5, false);
    });
    times.Time("class check", [&] {
        return CheckRegionClasses(in, progress, &w.region_map).scan_error;
    });
    auto estimate = [&](int32_t channel, World* into) {
        return WithPixelType(w.region_map, [&](auto pixel) {
            return EstimateRegionColors<decltype(pixel)>(in, progress, s.layer.get(),
                                                         &w.region_map, channel, into, w.distance);
        });
    };
    times.Time("estimate foreground", [&] { return estimate(kForegroundMarkChannel, &w.foreground); });
    times.Time("estimate background", [&] { return estimate(kBackgroundMarkChannel, &w.background); });
    times.Time("smooth foreground", [&] {
        return SmoothEstimate(in, progress, s.output.get(), &w.foreground, 3.0);
    });
    times.Time("smooth background", [&] {
        return SmoothEstimate(in, progress, s.output.get(), &w.background, 3.0);
    });
    times.Time("alpha", [&] {
        return ExtractAlpha(in, progress, s.layer.get(), s.output.get(), &w.region_map,
                            &w.foreground, &w.background);
    });
    if (refined) {
        times.Time("threshold 0.5", [&] {
            return ThresholdMatte(in, progress, s.output.get(), deep ? 16383 : 127,
                                  deep ? 25.5 / 32767.0 : 0.1);
        });
        times.Time("thin 2", [&] { return ThinMatte(in, progress, &w.foreground, s.output.get(), 2.0); });
    }
    times.Time(refined ? "feather 3" : "feather 0", [&] {
        return FeatherMatte(in, progress, &w.foreground, s.output.get(), refined ? 3.0 : 0.0);
    });
    if (refined) {
        times.Time("two cleanup strokes", [&] {
            HostError error = PaintCleanupStroke(in, progress, s.output.get(), s.layer.get(),
                                                 s.path_query, s.path_data, true,
                                                 kForegroundStrokePath, 5.0, 0.5);
            if (error == kHostErrorNone) {
                error = PaintCleanupStroke(in, progress, s.output.get(), s.layer.get(),
                                           s.path_query, s.path_data, false,
                                           kBackgroundStrokePath, 5.0, 0.5);
            }
            return error;
        });
        times.Time("blend 0.25", [&] {
            return s.world_transform->blend(in->effect_ref, s.layer.get(), s.output.get(), 49152,
                                            s.output.get());
        });
    }
    times.Time("give back working memory", [&] {
        HostError error = kHostErrorNone;
        for (World* world : {&w.region_map, &w.foreground, &w.background}) {
            const HostError disposed = utils.dispose_world(in->effect_ref, world);
            if (error == kHostErrorNone) error = disposed;
        }
        utils.unlock_handle(w.distance_handle);
        const HostError disposed = utils.dispose_handle(w.distance_handle);
        return error != kHostErrorNone ? error : disposed;
    });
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
    DropPlate();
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
        std::fprintf(stderr, "usage: halvex-bench-phases [--threads=N] [--refined] [--frames=N] "
                             "[--size=4K|HD] [--depth=16|8]\n");
        return 2;
    }
    try {
        const double render_ms = TimeWholeRenders(options);
        PhaseTimes times;
        {
            StageScene scene(BenchHost(), options.format);
            for (int32_t frame = 0; frame < options.frames; ++frame) {
                RenderInPhases(scene, options, times);
            }
        }
        std::printf("render %s %s on %d threads, %d frames\n", options.format.Name().c_str(),
                    RenderCaseName(options.render_case), BenchHost().threads(), options.frames);
        times.Print(render_ms);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "halvex-bench-phases: %s\n", error.what());
        return 1;
    }
    return 0;
}
