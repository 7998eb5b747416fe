// The effect's parameters as the panel lists them, top to bottom: the one place where their
// order, kinds, names, flags and ranges are written down. Parameter setup and every index the
// other stages use are derived from it (params/param_indices.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/display_text.h"
#include "host/param_def.h"

namespace halvex {

// The lines below keep their columns: they are read as a table.
// clang-format off
// What a parameter is for. A role with a slot names one parameter wherever it sits.
enum class ParamRole : uint8_t {
    kInputLayer,                 // declared by the host
    kInsidePath,                 // slots 0..9: "Foreground (Inside)", "Foreground 2" .. "10"
    kAdditionalForeground,       // group of the inside paths 1..9
    kOutsidePath,                // slots 0..9: "Background (Outside)", "Background 2" .. "10"
    kAdditionalBackground,       // group of the outside paths 1..9
    kSingleMaskHighlightRadius,
    kCleanupForeground,          // group of cleanup slots 0..7
    kCleanupBackground,          // group of cleanup slots 8..15
    kCleanupGroup,               // slots 0..15: "Cleanup 1" .. "Cleanup 8" of either group
    kCleanupPath,                // slots 0..15
    kBrushRadius,                // slots 0..15
    kBrushPressure,              // slots 0..15
    kGroupEnd,                   // closes the group opened last
    kEdgeThin,
    kEdgeFeather,
    kEdgeThreshold,
    kInvertExtraction,
    kBlendWithOriginal,
};

// 16.16 fixed point, the slider values' format.
constexpr int32_t Fixed(double value) { return static_cast<int32_t>(value * 65536.0); }

struct SliderSettings {
    int32_t valid_min = 0;
    int32_t valid_max = 0;
    int32_t slider_min = 0;
    int32_t slider_max = 0;
    int32_t default_value = 0;
    int16_t precision = 0;  // digits shown after the decimal point
    int16_t display_flags = 0;
};

// The default of a path parameter.
enum PathDefault : int32_t {
    kNoPath = 0,
    kFirstMask = 1,
    kSecondMask = 2,
};

inline constexpr int32_t kNoString = -1;

// Row type standing for a run of cleanup groups (kCleanupGroupRows, once per slot).
inline constexpr int32_t kCleanupGroupRun = -1;

// One row of the panel. A row with repeat n stands for n consecutive parameters with slots
// first_slot, first_slot + 1, ...; where names_count, their names are the strings name,
// name + 1, ...
struct ParamRow {
    ParamRole role;
    int32_t type;  // ParamType, or kCleanupGroupRun
    int32_t name = kNoString;
    uint32_t flags = 0;
    int32_t path_default = kNoPath;
    SliderSettings slider = {};
    int32_t label = kNoString;  // the checkbox's text beside the box
    int32_t repeat = 1;
    int32_t first_slot = 0;
    bool names_count = false;
};

// One cleanup group: its name counts with the slot within its section ("Cleanup 1" ..
// "Cleanup 8"); the controls are alike in all sixteen.
inline constexpr ParamRow kCleanupGroupRows[] = {
    {.role = ParamRole::kCleanupGroup, .type = kParamTypeGroupStart, .name = kStringCleanup1,
     .flags = kParamFlagCollapsed, .names_count = true},
    {.role = ParamRole::kCleanupPath, .type = kParamTypePath, .name = kStringPath,
     .path_default = kNoPath},
    {.role = ParamRole::kBrushRadius, .type = kParamTypeSlider, .name = kStringBrushRadius,
     .slider = {.valid_min = Fixed(1), .valid_max = Fixed(1000), .slider_min = Fixed(1),
                .slider_max = Fixed(50), .default_value = Fixed(5), .precision = 1}},
    {.role = ParamRole::kBrushPressure, .type = kParamTypeSlider, .name = kStringBrushPressure,
     .slider = {.valid_min = Fixed(0), .valid_max = Fixed(1), .slider_min = Fixed(0),
                .slider_max = Fixed(1), .default_value = Fixed(0.5), .precision = 1,
                .display_flags = kSliderDisplayPercent}},
    {.role = ParamRole::kGroupEnd, .type = kParamTypeGroupEnd},
};

inline constexpr int32_t kCleanupSlotsPerGroup = 8;

// The panel. Its order is the order of the host's parameter array, so a row never moves:
// saved projects find their values by index.
inline constexpr ParamRow kPanelRows[] = {
    {.role = ParamRole::kInputLayer, .type = kParamTypeLayer},

    {.role = ParamRole::kInsidePath, .type = kParamTypePath, .name = kStringForegroundInside,
     .flags = kParamFlagSupervised, .path_default = kFirstMask},
    {.role = ParamRole::kAdditionalForeground, .type = kParamTypeGroupStart,
     .name = kStringAdditionalForeground, .flags = kParamFlagCollapsed},
    {.role = ParamRole::kInsidePath, .type = kParamTypePath, .name = kStringForeground2,
     .flags = kParamFlagSupervised, .path_default = kNoPath, .repeat = 9, .first_slot = 1,
     .names_count = true},
    {.role = ParamRole::kGroupEnd, .type = kParamTypeGroupEnd},

    {.role = ParamRole::kOutsidePath, .type = kParamTypePath, .name = kStringBackgroundOutside,
     .flags = kParamFlagSupervised, .path_default = kSecondMask},
    {.role = ParamRole::kAdditionalBackground, .type = kParamTypeGroupStart,
     .name = kStringAdditionalBackground, .flags = kParamFlagCollapsed},
    {.role = ParamRole::kOutsidePath, .type = kParamTypePath, .name = kStringBackground2,
     .flags = kParamFlagSupervised, .path_default = kNoPath, .repeat = 9, .first_slot = 1,
     .names_count = true},
    {.role = ParamRole::kGroupEnd, .type = kParamTypeGroupEnd},

    {.role = ParamRole::kSingleMaskHighlightRadius, .type = kParamTypeSlider,
     .name = kStringSingleMaskHighlightRadius, .flags = kParamFlagCollapsed,
     .slider = {.valid_min = Fixed(1), .valid_max = Fixed(1000), .slider_min = Fixed(1),
                .slider_max = Fixed(25), .default_value = Fixed(5), .precision = 0}},

    {.role = ParamRole::kCleanupForeground, .type = kParamTypeGroupStart,
     .name = kStringCleanupForeground, .flags = kParamFlagCollapsed},
    {.role = ParamRole::kCleanupGroup, .type = kCleanupGroupRun,
     .repeat = kCleanupSlotsPerGroup, .first_slot = 0},
    {.role = ParamRole::kGroupEnd, .type = kParamTypeGroupEnd},

    {.role = ParamRole::kCleanupBackground, .type = kParamTypeGroupStart,
     .name = kStringCleanupBackground, .flags = kParamFlagCollapsed},
    {.role = ParamRole::kCleanupGroup, .type = kCleanupGroupRun,
     .repeat = kCleanupSlotsPerGroup, .first_slot = kCleanupSlotsPerGroup},
    {.role = ParamRole::kGroupEnd, .type = kParamTypeGroupEnd},

    {.role = ParamRole::kEdgeThin, .type = kParamTypeSlider, .name = kStringEdgeThin,
     .slider = {.valid_min = Fixed(-100), .valid_max = Fixed(100), .slider_min = Fixed(0),
                .slider_max = Fixed(5), .default_value = Fixed(0), .precision = 1}},
    {.role = ParamRole::kEdgeFeather, .type = kParamTypeSlider, .name = kStringEdgeFeather,
     .slider = {.valid_min = Fixed(0), .valid_max = Fixed(100), .slider_min = Fixed(0),
                .slider_max = Fixed(10), .default_value = Fixed(0), .precision = 1}},
    {.role = ParamRole::kEdgeThreshold, .type = kParamTypeSlider, .name = kStringEdgeThreshold,
     .slider = {.valid_min = Fixed(0), .valid_max = Fixed(1), .slider_min = Fixed(0),
                .slider_max = Fixed(1), .default_value = Fixed(0), .precision = 1,
                .display_flags = kSliderDisplayPixel}},
    {.role = ParamRole::kInvertExtraction, .type = kParamTypeCheckbox,
     .name = kStringInvertExtractionName, .label = kStringInvertExtractionLabel},
    {.role = ParamRole::kBlendWithOriginal, .type = kParamTypeSlider,
     .name = kStringBlendWithOriginal,
     .slider = {.valid_min = Fixed(0), .valid_max = Fixed(1), .slider_min = Fixed(0),
                .slider_max = Fixed(1), .default_value = Fixed(0), .precision = 1,
                .display_flags = kSliderDisplayPercent}},
};
// clang-format on

// One parameter, the panel's rows unrolled: kParamSpecs[i] is parameter i.
struct ParamSpec {
    ParamRole role;
    int32_t slot;
    int32_t type;
    int32_t name;
    uint32_t flags;
    int32_t path_default;
    SliderSettings slider;
    int32_t label;
};

namespace param_table_detail {

constexpr ParamSpec Unroll(const ParamRow& row, int32_t copy, int32_t slot) {
    const int32_t name = row.names_count ? row.name + copy : row.name;
    return {row.role, slot, row.type, name, row.flags, row.path_default, row.slider, row.label};
}

// Walks the panel in order, calling emit(spec) for each parameter.
template <class Emit>
constexpr void ForEachParam(Emit&& emit) {
    for (const ParamRow& row : kPanelRows) {
        for (int32_t copy = 0; copy < row.repeat; ++copy) {
            const int32_t slot = row.first_slot + copy;
            if (row.type != kCleanupGroupRun) {
                emit(Unroll(row, copy, slot));
                continue;
            }
            const int32_t within_group = slot % kCleanupSlotsPerGroup;
            for (const ParamRow& group_row : kCleanupGroupRows) {
                emit(Unroll(group_row, within_group, slot));
            }
        }
    }
}

constexpr std::size_t CountParams() {
    std::size_t count = 0;
    ForEachParam([&count](const ParamSpec&) { ++count; });
    return count;
}

constexpr std::array<ParamSpec, CountParams()> UnrollPanel() {
    std::array<ParamSpec, CountParams()> specs{};
    std::size_t at = 0;
    ForEachParam([&](const ParamSpec& spec) { specs[at++] = spec; });
    return specs;
}

}  // namespace param_table_detail

inline constexpr auto kParamSpecs = param_table_detail::UnrollPanel();

}  // namespace halvex
