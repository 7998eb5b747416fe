// The values a render derives from the parameters and the downsample ratios.
#include "render/render_settings.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "params/param_indices.h"
#include "render/render_stages.h"

namespace halvex {
namespace {

// A parameter array as the host hands it: every value 0, set by index.
class ParamValues {
public:
    ParamValues() {
        for (int32_t i = 0; i < kParamCount; ++i) {
            defs_[i].id = i;
            defs_[i].type = kParamSpecs[i].type;
            pointers_[i] = &defs_[i];
        }
    }

    ParamValues& Slider(int32_t index, double value) {
        defs_[index].u.slider.value = static_cast<int32_t>(value * 65536.0);
        return *this;
    }
    ParamValues& Path(int32_t index, int32_t path_id) {
        defs_[index].u.path.path_id = path_id;
        return *this;
    }
    ParamValues& Checkbox(int32_t index, bool on) {
        defs_[index].u.checkbox.value = on ? 1 : 0;
        return *this;
    }

    const ParamDef* const* get() const { return pointers_.data(); }

private:
    std::array<ParamDef, kParamCount> defs_{};
    std::array<const ParamDef*, kParamCount> pointers_{};
};

constexpr HostRatio kFull{1, 1};
constexpr HostRatio kHalf{1, 2};
constexpr HostRatio kQuarter{1, 4};

TEST(RenderSettings, HalfResolutionScalesEveryPixelDistance) {
    ParamValues params;
    params.Slider(kSingleMaskHighlightRadiusParam, 5)
        .Slider(kCleanupSlots[0].brush_radius, 5)
        .Slider(kCleanupSlots[0].brush_pressure, 0.5)
        .Slider(kEdgeThinParam, -3)
        .Slider(kEdgeFeatherParam, 2.5);

    const RenderSettings settings = DeriveRenderSettings(kHalf, kHalf, params.get(), false);

    EXPECT_EQ(settings.downsample_scale, 0.5);
    EXPECT_EQ(settings.highlight_radius, 3);  // trunc(5 x 0.5 + 0.5)
    EXPECT_EQ(settings.smoothing_radius, 1.5);
    EXPECT_EQ(settings.cleanup_slots[0].radius, 2.5);
    EXPECT_EQ(settings.cleanup_slots[0].pressure, 0.5);  // not scaled
    EXPECT_EQ(settings.thin_value, -1.5);
    EXPECT_EQ(settings.feather_radius, 1.25);
}

TEST(RenderSettings, DistancesNeverFallBelowOnePixel) {
    ParamValues params;
    params.Slider(kSingleMaskHighlightRadiusParam, 1).Slider(kCleanupSlots[3].brush_radius, 1);

    const RenderSettings settings = DeriveRenderSettings(kQuarter, kQuarter, params.get(), false);

    EXPECT_EQ(settings.downsample_scale, 0.25);
    EXPECT_EQ(settings.smoothing_radius, 1.0);  // max(1.0, 0.75)
    EXPECT_EQ(settings.highlight_radius, 1);    // trunc(0.75) = 0, raised to 1
    EXPECT_EQ(settings.cleanup_slots[3].radius, 1.0);
}

TEST(RenderSettings, DownsampleScale) {
    struct Case {
        HostRatio x, y;
        double scale;
    };
    const Case cases[] = {
        {kFull, kFull, 1.0},
        {kHalf, kHalf, 0.5},
        {{1, 0}, {1, 0}, 1.0},            // denominator 0 counts as 1
        {{3, 0}, kHalf, std::sqrt(0.5)},  // ... whatever the numerator
        {{1, 2}, {1, 8}, 0.25},           // the two directions may differ
        {{0, 1}, kFull, 1.0},             // a product that is not positive gives 1
        {{-1, 2}, kHalf, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DownsampleScale(c.x, c.y), c.scale)
            << c.x.num << "/" << c.x.den << " by " << c.y.num << "/" << c.y.den;
    }
}

TEST(RenderSettings, BlendWeightIsTheExtractionsShare) {
    const std::array<std::pair<double, int32_t>, 4> cases = {{
        {0.0, 65536},  // extraction only: the blend is skipped
        {0.25, 49152},
        {0.5, 32768},
        {1.0, 0},  // the input layer unchanged
    }};
    for (const auto& [blend, weight] : cases) {
        ParamValues params;
        params.Slider(kBlendWithOriginalParam, blend);
        const RenderSettings settings = DeriveRenderSettings(kFull, kFull, params.get(), false);
        EXPECT_EQ(settings.blend_weight, weight) << blend;
        EXPECT_EQ(settings.BlendRuns(), weight < 65536) << blend;
    }
}

TEST(RenderSettings, ThresholdLevelAndSteepnessFollowTheOutputDepth) {
    struct Case {
        double threshold;
        bool deep;
        int32_t level;
        bool runs;
    };
    const Case cases[] = {
        {0.0, false, 0, false},   {0.0, true, 0, false},   {0.5, false, 127, true},
        {0.5, true, 16383, true}, {1.0, false, 255, true}, {1.0, true, 32767, true},
    };
    for (const Case& c : cases) {
        ParamValues params;
        params.Slider(kEdgeThresholdParam, c.threshold);
        const RenderSettings settings = DeriveRenderSettings(kFull, kFull, params.get(), c.deep);
        EXPECT_EQ(settings.threshold_level, c.level) << c.threshold << " deep " << c.deep;
        EXPECT_EQ(settings.ThresholdRuns(), c.runs) << c.threshold << " deep " << c.deep;
        EXPECT_EQ(settings.full_value, c.deep ? 32767 : 255);
        EXPECT_EQ(settings.threshold_steepness, c.deep ? 25.5 / 32767 : 0.1);
    }
}

TEST(RenderSettings, PathsAndCleanupSlotsComeFromTheirParameters) {
    ParamValues params;
    params.Path(1, 4)
        .Path(11, 5)
        .Path(13, 6)
        .Path(23, 7)
        .Path(28, 8)
        .Slider(29, 12)
        .Slider(30, 0.75)  // "Cleanup Foreground", "Cleanup 1"
        .Path(70, 9)
        .Slider(71, 20)
        .Slider(72, 0.25)  // "Cleanup Background", "Cleanup 1"
        .Path(105, 10)     // "Cleanup Background", "Cleanup 8"
        .Checkbox(kInvertExtractionParam, true);

    const RenderSettings settings = DeriveRenderSettings(kFull, kFull, params.get(), false);

    EXPECT_EQ(settings.inside_path_ids[0], 4);
    EXPECT_EQ(settings.inside_path_ids[9], 5);
    EXPECT_EQ(settings.outside_path_ids[0], 6);
    EXPECT_EQ(settings.outside_path_ids[9], 7);
    EXPECT_EQ(settings.cleanup_slots[0].path_id, 8);
    EXPECT_EQ(settings.cleanup_slots[0].radius, 12.0);
    EXPECT_EQ(settings.cleanup_slots[0].pressure, 0.75);
    EXPECT_EQ(settings.cleanup_slots[8].path_id, 9);
    EXPECT_EQ(settings.cleanup_slots[8].radius, 20.0);
    EXPECT_EQ(settings.cleanup_slots[8].pressure, 0.25);
    EXPECT_EQ(settings.cleanup_slots[15].path_id, 10);
    EXPECT_TRUE(settings.invert);
}

TEST(RenderSettings, ExpectedPassCount) {
    struct Case {
        const char* what;
        PathModeKind mode;
        bool invert;
        double blend, threshold, thin, feather;
        int32_t passes;
    };
    const Case cases[] = {
        {"no usable path, defaults", PathModeKind::kNoUsablePath, false, 0, 0, 0, 0, 13},
        {"single path", PathModeKind::kSinglePath, false, 0, 0, 0, 0, 13},
        {"multi path", PathModeKind::kMultiPath, false, 0, 0, 0, 0, 16},
        {"every optional pass", PathModeKind::kMultiPath, true, 0.5, 0.5, -1, 1, 23},
        {"a positive thin is not counted", PathModeKind::kSinglePath, false, 0, 0, 1, 0, 13},
        {"threshold 1 runs", PathModeKind::kSinglePath, false, 0, 1, 0, 0, 14},
        {"blend 1 runs", PathModeKind::kSinglePath, false, 1, 0, 0, 0, 14},
    };
    for (const Case& c : cases) {
        ParamValues params;
        params.Checkbox(kInvertExtractionParam, c.invert)
            .Slider(kBlendWithOriginalParam, c.blend)
            .Slider(kEdgeThresholdParam, c.threshold)
            .Slider(kEdgeThinParam, c.thin)
            .Slider(kEdgeFeatherParam, c.feather);
        const RenderSettings settings = DeriveRenderSettings(kFull, kFull, params.get(), true);
        EXPECT_EQ(ExpectedPassCount(settings, c.mode), c.passes) << c.what;
    }
    EXPECT_EQ(ProgressTotal(64, 13), 832);
    EXPECT_EQ(ProgressTotal(std::numeric_limits<int32_t>::max(), 23),
              std::numeric_limits<int32_t>::max());
}

}  // namespace
}  // namespace halvex
