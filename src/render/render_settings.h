// The plain values one render works from, read once from the host's records: everything the
// stages need, with pixel distances scaled to the resolution the host renders at.
#pragma once

#include <array>
#include <cstdint>

#include "host/records.h"
#include "params/param_indices.h"

namespace halvex {

struct CleanupSlotSettings {
    int32_t path_id = 0;  // 0 or less: the slot has no path and is skipped
    double radius = 1.0;  // pixels, at least 1
    double pressure = 0.0;
};

struct RenderSettings {
    double downsample_scale = 1.0;
    double smoothing_radius = 3.0;
    int32_t highlight_radius = 1;
    std::array<int32_t, kPathsPerSide> inside_path_ids{};
    std::array<int32_t, kPathsPerSide> outside_path_ids{};
    // Slots in panel order: "Cleanup Foreground" first, then "Cleanup Background".
    std::array<CleanupSlotSettings, kCleanupSlotCount> cleanup_slots{};
    double thin_value = 0.0;
    double feather_radius = 0.0;
    int32_t threshold_level = 0;
    double threshold_steepness = 0.0;
    bool invert = false;
    // The extraction's weight against the input layer; kBlendExtractionOnly skips the blend.
    int32_t blend_weight = 0;
    int32_t full_value = 0;

    bool ThresholdRuns() const { return threshold_level >= 1 && threshold_level <= full_value; }
    bool BlendRuns() const { return blend_weight < kBlendExtractionOnly; }

    static constexpr int32_t kBlendExtractionOnly = 65536;
};

// The square root of the product of the two downsample ratios; a ratio with denominator 0
// counts as 1, and a product that is not positive gives 1.
double DownsampleScale(HostRatio horizontal, HostRatio vertical);

// Reads the parameter values (params as the host hands them, index 0 the input layer) for an
// output world of the given depth.
RenderSettings DeriveRenderSettings(HostRatio downsample_x, HostRatio downsample_y,
                                    const ParamDef* const params[], bool deep_output);

// The progress total H x N (N from the stages, render/render_stages.h), held at the 32-bit limit
// for layers so tall that the product would not fit.
int32_t ProgressTotal(int32_t height, int32_t pass_count);

}  // namespace halvex
