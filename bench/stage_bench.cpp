// Each stage of the render on its own: the render's own list of stages, every stage that the
// render with every refinement on runs, each called on the frame it meets in that render (see
// StageScene); and the default render's feather, which runs at radius 0. The sum of the stages
// set against the render's own time shows what the render adds around them. Two host
// operations are timed alone as well: the per-pixel iteration and one path's mask.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "bench_cases.h"
#include "common/host_calls.h"
#include "common/pixel_traits.h"
#include "render/region_map.h"
#include "render/render_stages.h"
#include "stage_scene.h"
#include "timed_runs.h"

namespace halvex::bench {
namespace {

// The cheapest function there is, one pixel per call.
template <class P>
HostError CopyOnePixel(void*, int32_t, int32_t, P* source, P* destination) {
    *destination = *source;
    return kHostErrorNone;
}

// The host's per-pixel iteration with the cheapest function there is: what the iteration
// itself costs a pass, against a plain frame copy.
void IterateCopyBenchmark(benchmark::State& state, FrameFormat format) {
    StageScene& s = SceneFor(format);
    TimeEachRun(state, NothingToPrepare, [&] {
        return WithPixelType(s.layer.world(), [&](auto pixel) {
            using P = decltype(pixel);
            return Iterate<P>(s.in_data(), s.progress(), s.layer.get(), nullptr, nullptr,
                              CopyOnePixel<P>, s.scratch.get());
        });
    });
}

// One path's mask, as the region map draws each path.
void MaskBenchmark(benchmark::State& state, FrameFormat format) {
    StageScene& s = SceneFor(format);
    TimeEachRun(state, NothingToPrepare, [&] {
        return MaskWithPath(s.in_data(), kOutsidePath, s.output.get(), s.services().path_query,
                            s.services().path_data, s.services().mask);
    });
}

void StageBenchmark(benchmark::State& state, FrameFormat format, const RenderStage* stage,
                    bool default_render) {
    StageScene& scene = SceneFor(format);
    Frame* frame = nullptr;
    TimeEachRun(
        state,
        [&] { frame = default_render ? &scene.DefaultFrameFor(*stage) : &scene.FrameFor(*stage); },
        [&] {
            stage->run(*frame);
            return frame->error;
        });
}

constexpr std::string_view kFeatherStage = "edge feather";

// "stage_edge_feather": the stage's name as a benchmark kind.
std::string StageKind(const RenderStage& stage, const char* suffix = "") {
    std::string kind = "stage_" + std::string(stage.name) + suffix;
    for (char& c : kind) {
        if (c == ' ') c = '_';
    }
    return kind;
}

void Register(const std::string& kind, const FrameFormat& format, auto function, auto... args) {
    benchmark::RegisterBenchmark(BenchmarkName(kind, format).c_str(), function, format, args...)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

void RegisterStages(const FrameFormat& format) {
    Register("stage_iterate_copy", format, IterateCopyBenchmark);
    Register("stage_mask", format, MaskBenchmark);

    // What runs is a matter of the settings and the path mode alone, which the stages before
    // leave as they are.
    Frame refined;
    refined.settings = StageScene::SettingsOf(RenderCase::kRefined, format.depth);
    refined.mode.kind = PathModeKind::kMultiPath;
    Frame plain = refined;
    plain.settings = StageScene::SettingsOf(RenderCase::kDefault, format.depth);
    for (const RenderStage& stage : RenderStages()) {
        if (stage.runs(refined)) Register(StageKind(stage), format, StageBenchmark, &stage, false);
    }
    // "Edge Feather" 0 still runs both passes: every default render pays for them.
    bool feather_found = false;
    for (const RenderStage& stage : RenderStages()) {
        if (stage.name != kFeatherStage) continue;
        feather_found = stage.runs(plain);
        Register(StageKind(stage, "_default"), format, StageBenchmark, &stage, true);
    }
    if (!feather_found) throw std::logic_error("the default render has no stage edge feather");
}

}  // namespace halvex::bench
