#include "render/render_settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/pixel_traits.h"

namespace halvex {
namespace {

// Slider values are 16.16 fixed point.
double SliderValue(const ParamDef* const params[], int32_t index) {
    return params[index]->u.slider.value / 65536.0;
}

int32_t PathId(const ParamDef* const params[], int32_t index) {
    return params[index]->u.path.path_id;
}

double Ratio(HostRatio ratio) {
    if (ratio.den == 0) return 1.0;
    return static_cast<double>(ratio.num) / static_cast<double>(ratio.den);
}

}  // namespace

double DownsampleScale(HostRatio horizontal, HostRatio vertical) {
    const double product = Ratio(horizontal) * Ratio(vertical);
    return product > 0.0 ? std::sqrt(product) : 1.0;
}

RenderSettings DeriveRenderSettings(HostRatio downsample_x, HostRatio downsample_y,
                                    const ParamDef* const params[], bool deep_output) {
    RenderSettings settings;
    const double s = DownsampleScale(downsample_x, downsample_y);
    settings.downsample_scale = s;
    settings.smoothing_radius = std::max(1.0, 3.0 * s);
    settings.highlight_radius = std::max(
        1, static_cast<int32_t>(SliderValue(params, kSingleMaskHighlightRadiusParam) * s + 0.5));

    for (int32_t i = 0; i < kPathsPerSide; ++i) {
        settings.inside_path_ids[i] = PathId(params, kInsidePathParams[i]);
        settings.outside_path_ids[i] = PathId(params, kOutsidePathParams[i]);
    }
    for (int32_t slot = 0; slot < kCleanupSlotCount; ++slot) {
        const CleanupSlotParams& indices = kCleanupSlots[slot];
        CleanupSlotSettings& cleanup = settings.cleanup_slots[slot];
        cleanup.path_id = PathId(params, indices.path);
        cleanup.radius = std::max(1.0, SliderValue(params, indices.brush_radius) * s);
        // Pressure is a strength, not a distance: it does not scale with the resolution.
        cleanup.pressure = SliderValue(params, indices.brush_pressure);
    }

    settings.thin_value = SliderValue(params, kEdgeThinParam) * s;
    settings.feather_radius = SliderValue(params, kEdgeFeatherParam) * s;

    const double threshold = SliderValue(params, kEdgeThresholdParam);
    if (deep_output) {
        settings.full_value = PixelTraits<Pixel16>::kFull;
        settings.threshold_level = static_cast<int32_t>(threshold * 32767.0);
        settings.threshold_steepness = 25.5 / 32767;
    } else {
        settings.full_value = PixelTraits<Pixel8>::kFull;
        settings.threshold_level = static_cast<int32_t>(threshold * 255.0);
        settings.threshold_steepness = 0.1;
    }

    settings.invert = params[kInvertExtractionParam]->u.checkbox.value != 0;
    settings.blend_weight =
        static_cast<int32_t>((1 - SliderValue(params, kBlendWithOriginalParam)) * 65536 + 0.5);
    return settings;
}

int32_t ProgressTotal(int32_t height, int32_t pass_count) {
    const int64_t total = static_cast<int64_t>(height) * pass_count;
    return static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
}

}  // namespace halvex
