// The render as a declared list of stages, in the order they run, each saying when it runs,
// what it does and how many full-image passes it counts towards the progress total. The
// render runs the list; the progress total and the benchmarks' stage timings come from it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "paths/path_probe.h"
#include "render/render_frame.h"
#include "render/render_settings.h"

namespace halvex {

struct RenderStage {
    std::string_view name;
    // Whether the stage runs on this frame; most run only while the frame is going.
    bool (*runs)(const Frame& frame);
    void (*run)(Frame& frame);
    // The stage's share of the progress total. The host shows the total as it is, and it is
    // fixed once the path mode is known, before any stage: a share is what the stage usually
    // costs, not always what it runs. A shrinking thin and a feather of 0 still run their two
    // passes, a map of more than the two primary paths runs more, and the shares of stages
    // that a pass-through copy skips are counted all the same, so the base can run past the
    // total.
    int32_t (*counted_passes)(const RenderSettings& settings, PathModeKind mode);
};

std::span<const RenderStage> RenderStages();

// The stage after which the output holds the extracted image, before any refinement: the
// estimates' smoothing and the alpha from them, in one walk.
inline constexpr std::string_view kAlphaStage = "smoothing and alpha";

// Told of each stage as it runs, and of the render's set-up and teardown around them: what
// the benchmarks time.
class StageObserver {
public:
    virtual void StageStarts(std::string_view stage) = 0;
    virtual void StageEnds(std::string_view stage) = 0;

protected:
    ~StageObserver() = default;
};

// Runs every stage that runs, in order, then sets the success flag when no error is pending and
// no copy stands. observer may be null.
void RunRenderStages(Frame& frame, StageObserver* observer);

// N of the progress total H x N: the stages' shares, once the path mode is known.
int32_t ExpectedPassCount(const RenderSettings& settings, PathModeKind mode);

}  // namespace halvex
