// Each stage of the render on its own, called directly with the records of our host, on the
// inputs a render hands it (see StageScene). The sum of the stages a render runs, set against
// the render's own time, shows what the render adds around them.
#include <benchmark/benchmark.h>

#include <array>
#include <functional>

#include "bench_cases.h"
#include "common/host_calls.h"
#include "common/pixel_traits.h"
#include "extract/extract_alpha.h"
#include "extract/region_colors.h"
#include "extract/smooth_estimate.h"
#include "paths/path_probe.h"
#include "refine/cleanup_stroke.h"
#include "refine/feather_matte.h"
#include "refine/thin_matte.h"
#include "refine/threshold_matte.h"
#include "render/region_map.h"
#include "stage_scene.h"
#include "timed_runs.h"

namespace halvex::bench {
namespace {

// The refinements of the "every refinement on" render, at full resolution.
constexpr double kEdgeThreshold = 0.5;
constexpr double kEdgeThin = 2.0;
constexpr double kEdgeFeather = 3.0;
constexpr double kSmoothingRadius = 3.0;
constexpr double kBrushRadius = 5.0;
constexpr double kBrushPressure = 0.5;
constexpr int32_t kBlendWeight = 49152;  // "Blend with Original" 0.25

struct Stage {
    const char* name;
    // Puts the stage's input back as a render hands it; not timed.
    void (*prepare)(StageScene&);
    HostError (*run)(StageScene&);
};

void Nothing(StageScene&) {}
void RestoreOutput(StageScene& scene) { scene.RestoreOutput(); }

HostError MaskOnePath(StageScene& s) {
    return MaskWithPath(s.in_data(), kOutsidePath, s.output.get(), s.path_query, s.path_data,
                        s.mask);
}

HostError BuildMap(StageScene& s) {
    PathMode mode;
    if (HostError error = ChoosePathMode(s.in_data(), s.path_query, s.path_data, kInsidePath,
                                         kOutsidePath, mode)) {
        return error;
    }
    const std::array<int32_t, kPathsPerSet> inside{kInsidePath};
    const std::array<int32_t, kPathsPerSet> outside{kOutsidePath};
    return BuildRegionMap(s.in_data(), s.progress(), s.output.get(), s.region_map.get(),
                          s.path_query, s.path_data, s.mask, mode, inside, outside,
                          /*highlight_radius=*/5, /*invert=*/false);
}

HostError CheckClasses(StageScene& s) {
    return CheckRegionClasses(s.in_data(), s.progress(), s.region_map.get()).scan_error;
}

// One region's estimate: the initialisation and both sweeps. A render runs two.
HostError EstimateForeground(StageScene& s) {
    return WithPixelType(s.region_map.world(), [&](auto pixel) {
        return EstimateRegionColors<decltype(pixel)>(s.in_data(), s.progress(), s.layer.get(),
                                                     s.region_map.get(), kForegroundMarkChannel,
                                                     s.estimate.get(), s.distance.data());
    });
}

// One estimate smoothed; a render smooths two.
HostError SmoothOne(StageScene& s) {
    return SmoothEstimate(s.in_data(), s.progress(), s.scratch.get(), s.estimate.get(),
                          kSmoothingRadius);
}

HostError Alpha(StageScene& s) {
    return ExtractAlpha(s.in_data(), s.progress(), s.layer.get(), s.output.get(),
                        s.region_map.get(), s.foreground.get(), s.background.get());
}

HostError Threshold(StageScene& s) {
    const bool deep = s.format.depth == runtime::Depth::k16;
    const double full = deep ? 32767.0 : 255.0;
    const double steepness = deep ? 25.5 / 32767.0 : 0.1;
    return ThresholdMatte(s.in_data(), s.progress(), s.output.get(),
                          static_cast<int32_t>(kEdgeThreshold * full), steepness);
}

HostError Thin(StageScene& s) {
    return ThinMatte(s.in_data(), s.progress(), s.scratch.get(), s.output.get(), kEdgeThin);
}

HostError Feather(StageScene& s) {
    return FeatherMatte(s.in_data(), s.progress(), s.scratch.get(), s.output.get(), kEdgeFeather);
}

// "Edge Feather" 0 still runs both passes: every default render pays for them.
HostError FeatherAtZero(StageScene& s) {
    return FeatherMatte(s.in_data(), s.progress(), s.scratch.get(), s.output.get(), 0.0);
}

// One foreground and one background stroke, as the refined render paints them.
HostError CleanupStrokes(StageScene& s) {
    HostError error =
        PaintCleanupStroke(s.in_data(), s.progress(), s.output.get(), s.layer.get(), s.path_query,
                           s.path_data, true, kForegroundStrokePath, kBrushRadius, kBrushPressure);
    if (error == kHostErrorNone) {
        error = PaintCleanupStroke(s.in_data(), s.progress(), s.output.get(), s.layer.get(),
                                   s.path_query, s.path_data, false, kBackgroundStrokePath,
                                   kBrushRadius, kBrushPressure);
    }
    return error;
}

HostError Blend(StageScene& s) {
    return s.world_transform->blend(s.in_data()->effect_ref, s.layer.get(), s.output.get(),
                                    kBlendWeight, s.output.get());
}

// The cheapest function there is, one pixel per call.
template <class P>
HostError CopyOnePixel(void*, int32_t, int32_t, P* source, P* destination) {
    *destination = *source;
    return kHostErrorNone;
}

// The host's per-pixel iteration with the cheapest function there is: what the iteration
// itself costs a pass, against a plain frame copy.
HostError IterateCopy(StageScene& s) {
    return WithPixelType(s.layer.world(), [&](auto pixel) {
        using P = decltype(pixel);
        return Iterate<P>(s.in_data(), s.progress(), s.layer.get(), nullptr, nullptr,
                          CopyOnePixel<P>, s.scratch.get());
    });
}

constexpr Stage kStages[] = {
    {"stage_iterate_copy", Nothing, IterateCopy},
    {"stage_mask", Nothing, MaskOnePath},
    {"stage_region_map", Nothing, BuildMap},
    {"stage_class_check", Nothing, CheckClasses},
    {"stage_estimate", Nothing, EstimateForeground},
    {"stage_smooth", Nothing, SmoothOne},
    {"stage_alpha", Nothing, Alpha},
    {"stage_threshold", RestoreOutput, Threshold},
    {"stage_thin", RestoreOutput, Thin},
    {"stage_feather", RestoreOutput, Feather},
    {"stage_feather_zero", RestoreOutput, FeatherAtZero},
    {"stage_cleanup_strokes", RestoreOutput, CleanupStrokes},
    {"stage_blend", Nothing, Blend},
};

void StageBenchmark(benchmark::State& state, FrameFormat format, Stage stage) {
    StageScene& scene = SceneFor(format);
    TimeEachRun(
        state, [&] { stage.prepare(scene); }, [&] { return stage.run(scene); });
}

}  // namespace

void RegisterStages(const FrameFormat& format) {
    for (const Stage& stage : kStages) {
        benchmark::RegisterBenchmark(BenchmarkName(stage.name, format).c_str(), StageBenchmark,
                                     format, stage)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace halvex::bench
