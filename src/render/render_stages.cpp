#include "render/render_stages.h"

#include "common/pixel_traits.h"
#include "extract/region_color_pair.h"
#include "extract/smoothed_alpha.h"
#include "params/param_indices.h"
#include "refine/cleanup_stroke.h"
#include "refine/feather_matte.h"
#include "refine/thin_matte.h"
#include "refine/threshold_matte.h"
#include "render/region_map.h"
#include "render/render_pass_through.h"

namespace halvex {
namespace {

HostError CopyInputLayer(Frame& frame) {
    return PassThroughCopy(frame.in_data, frame.progress, frame.input_layer, frame.output);
}

bool Going(const Frame& frame) { return frame.going(); }
bool GoingWithPaths(const Frame& frame) {
    return frame.going() && frame.mode.kind != PathModeKind::kNoUsablePath;
}
int32_t NotCounted(const RenderSettings&, PathModeKind) { return 0; }

// Finds the path mode, and with it the progress total.
void ChooseMode(Frame& frame) {
    frame.error = ChoosePathMode(frame.in_data, frame.services.path_query, frame.services.path_data,
                                 frame.settings.inside_path_ids[0],
                                 frame.settings.outside_path_ids[0], frame.mode);
    frame.progress.total = ProgressTotal(frame.input_layer->height,
                                         ExpectedPassCount(frame.settings, frame.mode.kind));
}

// Nothing to extract: the input layer itself is refined, its own alpha the matte. The copy is
// made even after a failed probe, whose error it then stands beside.
bool HasNoUsablePath(const Frame& frame) {
    return !frame.finished && frame.mode.kind == PathModeKind::kNoUsablePath;
}
void CopyLayer(Frame& frame) {
    frame.copy_result = CopyInputLayer(frame);
    if (frame.error != kHostErrorNone || frame.copy_result != kHostErrorNone) {
        frame.finished = true;
    }
}

// A map that could not be built leaves the input layer as the frame.
void BuildMap(Frame& frame) {
    frame.error =
        BuildRegionMap(frame.in_data, frame.progress, frame.output, &frame.memory.region_map,
                       frame.services.path_query, frame.services.path_data, frame.services.mask,
                       frame.mode, frame.settings.inside_path_ids, frame.settings.outside_path_ids,
                       frame.settings.highlight_radius, frame.settings.invert);
    if (frame.error != kHostErrorNone) {
        frame.copy_result = CopyInputLayer(frame);
        frame.finished = true;
    }
}
// The shares of the map's fill, masks and marks, the copy counted as a map without a usable
// path, and the swap of "Invert Extraction".
int32_t MapPasses(const RenderSettings& settings, PathModeKind mode) {
    return (mode == PathModeKind::kMultiPath ? 5 : 2) + (settings.invert ? 1 : 0);
}

// Without all three classes there is nothing to estimate from or nothing to solve: the frame
// is the input layer. A scan that the host broke off has not looked at every row, so its flags
// prove nothing; its error goes back to the host rather than a copy passed off as the finished
// frame.
void CheckClasses(Frame& frame) {
    const RegionClasses classes =
        CheckRegionClasses(frame.in_data, frame.progress, &frame.memory.region_map);
    if (classes.scan_error != kHostErrorNone || !classes.AllPresent()) {
        frame.error = classes.scan_error;
        frame.copy_result = CopyInputLayer(frame);
        frame.finished = true;
    }
}

// Colour estimates from the certain regions, at the region map's depth: the foreground's,
// then the background's, made in one walk.
void EstimateColors(Frame& frame) {
    WorkingMemory& memory = frame.memory;
    frame.error = WithPixelType(memory.region_map, [&](auto pixel) {
        return EstimateRegionColorPair<decltype(pixel)>(
            frame.in_data, frame.progress, frame.input_layer, &memory.region_map,
            &memory.foreground_estimate, &memory.background_estimate, memory.distance_buffer);
    });
}
// Each estimate reports as an initialisation and two sweeps.
int32_t EstimatePasses(const RenderSettings&, PathModeKind) { return 2 * 3; }

// Both estimates smoothed and the alpha computed from them in one walk: the smoothed estimates
// are never written back, since nothing reads them after the alpha. The distance buffer is free
// once the estimates are made, and holds the smoothing's rows.
void SmoothAndComputeAlpha(Frame& frame) {
    frame.error = SmoothAndExtractAlpha(
        frame.in_data, frame.progress, frame.input_layer, frame.output, &frame.memory.region_map,
        &frame.memory.foreground_estimate, &frame.memory.background_estimate,
        frame.settings.smoothing_radius, frame.memory.distance_buffer);
}
// The smoothing's two passes over each estimate, and the alpha's one.
int32_t SmoothingAndAlphaPasses(const RenderSettings&, PathModeKind) { return 2 * 2 + 1; }

// "Edge Threshold", "Edge Thin" and "Edge Feather" on the output's alpha; the foreground
// estimate, free since the alpha was computed, is the scratch of thin and feather.
bool ThresholdRuns(const Frame& frame) { return frame.going() && frame.settings.ThresholdRuns(); }
void Threshold(Frame& frame) {
    frame.error =
        ThresholdMatte(frame.in_data, frame.progress, frame.output, frame.settings.threshold_level,
                       frame.settings.threshold_steepness);
}
int32_t ThresholdPasses(const RenderSettings& settings, PathModeKind) {
    return settings.ThresholdRuns() ? 1 : 0;
}

bool ThinRuns(const Frame& frame) { return frame.going() && frame.settings.thin_value != 0.0; }
void Thin(Frame& frame) {
    frame.error = ThinMatte(frame.in_data, frame.progress, &frame.memory.foreground_estimate,
                            frame.output, frame.settings.thin_value);
}
// Only growing is counted.
int32_t ThinPasses(const RenderSettings& settings, PathModeKind) {
    return settings.thin_value < 0.0 ? 2 : 0;
}

// Also at radius 0, where it leaves the matte as it is; only a positive radius is counted.
void Feather(Frame& frame) {
    frame.error = FeatherMatte(frame.in_data, frame.progress, &frame.memory.foreground_estimate,
                               frame.output, frame.settings.feather_radius);
}
int32_t FeatherPasses(const RenderSettings& settings, PathModeKind) {
    return settings.feather_radius > 0.0 ? 2 : 0;
}

// With "Invert Extraction" on, the roles of the two groups swap with those of the marks:
// foreground strokes take alpha away and background strokes add it.
void PaintStrokes(Frame& frame) {
    for (int32_t slot = 0; slot < kCleanupSlotCount; ++slot) {
        const CleanupSlotSettings& cleanup = frame.settings.cleanup_slots[slot];
        if (cleanup.path_id <= 0) continue;
        const bool foreground_group = slot < kFirstBackgroundCleanupSlot;
        const bool foreground = foreground_group != frame.settings.invert;
        frame.error = PaintCleanupStroke(frame.in_data, frame.progress, frame.output,
                                         frame.input_layer, frame.services.path_query,
                                         frame.services.path_data, foreground, cleanup.path_id,
                                         cleanup.radius, cleanup.pressure, kStrokeRandomSeed);
        if (frame.error != kHostErrorNone) return;
    }
}

// The extraction keeps the weight w / 65536 against the input layer.
bool BlendRuns(const Frame& frame) { return frame.going() && frame.settings.BlendRuns(); }
void Blend(Frame& frame) {
    frame.error = frame.services.world_transform->blend(frame.in_data->effect_ref,
                                                        frame.input_layer, frame.output,
                                                        frame.settings.blend_weight, frame.output);
}
int32_t BlendPasses(const RenderSettings& settings, PathModeKind) {
    return settings.BlendRuns() ? 1 : 0;
}

constexpr RenderStage kRenderStages[] = {
    {"path mode", [](const Frame&) { return true; }, ChooseMode, NotCounted},
    {"layer copy", HasNoUsablePath, CopyLayer, NotCounted},
    {"region map", GoingWithPaths, BuildMap, MapPasses},
    {"class check", GoingWithPaths, CheckClasses, NotCounted},
    {"colour estimates", GoingWithPaths, EstimateColors, EstimatePasses},
    {kAlphaStage, GoingWithPaths, SmoothAndComputeAlpha, SmoothingAndAlphaPasses},
    {"edge threshold", ThresholdRuns, Threshold, ThresholdPasses},
    {"edge thin", ThinRuns, Thin, ThinPasses},
    {"edge feather", Going, Feather, FeatherPasses},
    {"cleanup strokes", Going, PaintStrokes, NotCounted},
    {"blend", BlendRuns, Blend, BlendPasses},
};

}  // namespace

std::span<const RenderStage> RenderStages() { return kRenderStages; }

void RunRenderStages(Frame& frame, StageObserver* observer) {
    for (const RenderStage& stage : kRenderStages) {
        if (!stage.runs(frame)) continue;
        if (observer != nullptr) observer->StageStarts(stage.name);
        stage.run(frame);
        if (observer != nullptr) observer->StageEnds(stage.name);
    }
    if (frame.going()) frame.out_data->out_flags |= kOutFlagRenderSucceeded;
}

int32_t ExpectedPassCount(const RenderSettings& settings, PathModeKind mode) {
    int32_t passes = 0;
    for (const RenderStage& stage : kRenderStages) passes += stage.counted_passes(settings, mode);
    return passes;
}

}  // namespace halvex
