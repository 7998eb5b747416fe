#include "render/render.h"

#include <initializer_list>

#include "common/host_calls.h"
#include "common/pixel_traits.h"
#include "extract/extract_alpha.h"
#include "extract/region_colors.h"
#include "extract/smooth_estimate.h"
#include "params/param_indices.h"
#include "paths/path_probe.h"
#include "refine/cleanup_stroke.h"
#include "refine/feather_matte.h"
#include "refine/thin_matte.h"
#include "refine/threshold_matte.h"
#include "render/region_map.h"
#include "render/render_pass_through.h"
#include "render/render_services.h"
#include "render/render_settings.h"
#include "render/render_size_check.h"
#include "render/render_working_memory.h"

namespace halvex {
namespace {

// Everything one render works on. Nothing of it outlives the call, so renders on several
// threads share nothing.
struct Frame {
    HostInData* in_data = nullptr;
    HostOutData* out_data = nullptr;
    World* input_layer = nullptr;
    World* output = nullptr;
    RenderSettings settings;
    WorkingMemory memory;
    RenderServices services;
    ProgressRecord progress;
};

// What the stages leave for the end of the render. The copy result is kept apart from the
// pending error because it is returned only after it.
struct StageResults {
    HostError error = kHostErrorNone;
    HostError copy_result = kHostErrorNone;
};

HostError FirstError(std::initializer_list<HostError> errors) {
    for (const HostError error : errors) {
        if (error != kHostErrorNone) return error;
    }
    return kHostErrorNone;
}

HostError CopyInputLayer(Frame& frame) {
    return PassThroughCopy(frame.in_data, frame.progress, frame.input_layer, frame.output);
}

HostError BuildMap(Frame& frame, const PathMode& mode) {
    return BuildRegionMap(frame.in_data, frame.progress, frame.output, &frame.memory.region_map,
                          frame.services.path_query, frame.services.path_data, frame.services.mask,
                          mode, frame.settings.inside_path_ids, frame.settings.outside_path_ids,
                          frame.settings.highlight_radius, frame.settings.invert);
}

// Colour estimates from the certain regions, smoothed, then colour and opacity of every
// output pixel. Each step runs only after the one before succeeded.
HostError ExtractImage(Frame& frame) {
    WorkingMemory& memory = frame.memory;
    HostError error = WithPixelType(memory.region_map, [&](auto pixel) {
        using P = decltype(pixel);
        HostError estimate_error = EstimateRegionColors<P>(
            frame.in_data, frame.progress, frame.input_layer, &memory.region_map,
            kForegroundMarkChannel, &memory.foreground_estimate, memory.distance_buffer);
        if (estimate_error == kHostErrorNone) {
            estimate_error = EstimateRegionColors<P>(
                frame.in_data, frame.progress, frame.input_layer, &memory.region_map,
                kBackgroundMarkChannel, &memory.background_estimate, memory.distance_buffer);
        }
        return estimate_error;
    });
    // The output is free until the alpha is written, so it serves as the smoothing's scratch.
    if (error == kHostErrorNone) {
        error = SmoothEstimate(frame.in_data, frame.progress, frame.output,
                               &memory.foreground_estimate, frame.settings.smoothing_radius);
    }
    if (error == kHostErrorNone) {
        error = SmoothEstimate(frame.in_data, frame.progress, frame.output,
                               &memory.background_estimate, frame.settings.smoothing_radius);
    }
    if (error == kHostErrorNone) {
        error = ExtractAlpha(frame.in_data, frame.progress, frame.input_layer, frame.output,
                             &memory.region_map, &memory.foreground_estimate,
                             &memory.background_estimate);
    }
    return error;
}

// "Edge Threshold", "Edge Thin" and "Edge Feather" on the output's alpha, with the
// foreground estimate, free since the alpha was computed, as their scratch.
HostError RefineMatte(Frame& frame) {
    const RenderSettings& settings = frame.settings;
    World* scratch = &frame.memory.foreground_estimate;
    HostError error = kHostErrorNone;
    if (settings.ThresholdRuns()) {
        error = ThresholdMatte(frame.in_data, frame.progress, frame.output,
                               settings.threshold_level, settings.threshold_steepness);
    }
    if (error == kHostErrorNone && settings.thin_value != 0.0) {
        error =
            ThinMatte(frame.in_data, frame.progress, scratch, frame.output, settings.thin_value);
    }
    // Also at radius 0, where it leaves the matte as it is.
    if (error == kHostErrorNone) {
        error = FeatherMatte(frame.in_data, frame.progress, scratch, frame.output,
                             settings.feather_radius);
    }
    return error;
}

// With "Invert Extraction" on, the roles of the two groups swap with those of the marks:
// foreground strokes take alpha away and background strokes add it.
HostError PaintCleanupStrokes(Frame& frame) {
    for (int32_t slot = 0; slot < kCleanupSlotCount; ++slot) {
        const CleanupSlotSettings& cleanup = frame.settings.cleanup_slots[slot];
        if (cleanup.path_id <= 0) continue;
        const bool foreground_group = slot < kFirstBackgroundCleanupSlot;
        const bool foreground = foreground_group != frame.settings.invert;
        const HostError error = PaintCleanupStroke(
            frame.in_data, frame.progress, frame.output, frame.input_layer,
            frame.services.path_query, frame.services.path_data, foreground, cleanup.path_id,
            cleanup.radius, cleanup.pressure, kStrokeRandomSeed);
        if (error != kHostErrorNone) return error;
    }
    return kHostErrorNone;
}

// The extraction keeps the weight w / 65536 against the input layer.
HostError BlendWithOriginal(Frame& frame) {
    return frame.services.world_transform->blend(frame.in_data->effect_ref, frame.input_layer,
                                                 frame.output, frame.settings.blend_weight,
                                                 frame.output);
}

// From the path mode to the success flag; the caller tears down.
StageResults RunStages(Frame& frame) {
    const RenderSettings& settings = frame.settings;
    StageResults results;

    PathMode mode;
    results.error =
        ChoosePathMode(frame.in_data, frame.services.path_query, frame.services.path_data,
                       settings.inside_path_ids[0], settings.outside_path_ids[0], mode);
    frame.progress.total =
        ProgressTotal(frame.input_layer->height, ExpectedPassCount(settings, mode.kind));

    if (mode.kind == PathModeKind::kNoUsablePath) {
        // Nothing to extract: the input layer itself is refined, its own alpha the matte.
        results.copy_result = CopyInputLayer(frame);
        if (results.error != kHostErrorNone || results.copy_result != kHostErrorNone) {
            return results;
        }
    } else {
        // A failed probe leaves the output as the host gave it.
        if (results.error != kHostErrorNone) return results;

        results.error = BuildMap(frame, mode);
        if (results.error != kHostErrorNone) {
            results.copy_result = CopyInputLayer(frame);
            return results;
        }

        // Without all three classes there is nothing to estimate from or nothing to solve:
        // the frame is the input layer. A scan that the host broke off has not looked at
        // every row, so its flags prove nothing; its error goes back to the host rather than
        // a copy passed off as the finished frame.
        const RegionClasses classes =
            CheckRegionClasses(frame.in_data, frame.progress, &frame.memory.region_map);
        if (classes.scan_error != kHostErrorNone || !classes.AllPresent()) {
            results.error = classes.scan_error;
            results.copy_result = CopyInputLayer(frame);
            return results;
        }

        results.error = ExtractImage(frame);
    }

    if (results.error == kHostErrorNone) results.error = RefineMatte(frame);
    if (results.error == kHostErrorNone) results.error = PaintCleanupStrokes(frame);
    if (results.error == kHostErrorNone && settings.BlendRuns()) {
        results.error = BlendWithOriginal(frame);
    }
    if (results.error == kHostErrorNone) frame.out_data->out_flags |= kOutFlagRenderSucceeded;
    return results;
}

}  // namespace

HostError Render(HostInData* in_data, HostOutData* out_data, ParamDef* params[], World* output) {
    World* input_layer = &params[kInputLayerParam]->u.layer;
    if (const HostError error = RefuseMismatchedSizes(in_data, out_data, *input_layer, *output)) {
        return error;
    }

    Frame frame;
    frame.in_data = in_data;
    frame.out_data = out_data;
    frame.input_layer = input_layer;
    frame.output = output;
    frame.settings =
        DeriveRenderSettings(in_data->downsample_x, in_data->downsample_y, params, IsDeep(*output));

    const int32_t width = input_layer->width;
    const int32_t height = input_layer->height;
    // Without the buffer nothing has been taken yet, so there is nothing to give back.
    if (const HostError error = MakeDistanceBuffer(in_data, width, height, frame.memory)) {
        return error;
    }
    frame.progress = ProgressRecord{.base = 0, .total = height, .increment = height};

    StageResults results;
    results.error = CreateIntermediateWorlds(in_data, width, height, IsDeep(*output), frame.memory);
    if (results.error == kHostErrorNone) {
        results.error = AcquireRenderServices(in_data, out_data, frame.services);
    }
    if (results.error != kHostErrorNone) {
        results.copy_result = CopyInputLayer(frame);
    } else {
        results = RunStages(frame);
    }

    const HostError memory_error = ReleaseWorkingMemory(in_data, frame.memory);
    const HostError release_error = ReleaseRenderServices(in_data, out_data, frame.services);
    return FirstError({results.error, results.copy_result, memory_error, release_error});
}

}  // namespace halvex
