// Where each parameter sits in the host's parameter array, found in the panel table, so that
// the render, the panel update and the command line can never disagree with parameter setup.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>

#include "params/param_table.h"

namespace halvex {

// The index of the parameter with role and slot. Evaluated at compile time, a role that the
// table lacks fails the build.
constexpr int32_t ParamIndex(ParamRole role, int32_t slot = 0) {
    for (std::size_t i = 0; i < kParamSpecs.size(); ++i) {
        if (kParamSpecs[i].role == role && kParamSpecs[i].slot == slot) {
            return static_cast<int32_t>(i);
        }
    }
    throw std::logic_error("no parameter with this role and slot");
}

template <std::size_t N>
constexpr std::array<int32_t, N> ParamIndices(ParamRole role, int32_t first_slot = 0) {
    std::array<int32_t, N> indices{};
    for (std::size_t i = 0; i < N; ++i) {
        indices[i] = ParamIndex(role, first_slot + static_cast<int32_t>(i));
    }
    return indices;
}

// Entries of the host's parameter array, the input layer included.
inline constexpr int32_t kParamCount = static_cast<int32_t>(kParamSpecs.size());

inline constexpr int32_t kInputLayerParam = ParamIndex(ParamRole::kInputLayer);

// "Foreground (Inside)" and "Foreground 2" .. "Foreground 10"; "Background (Outside)" and
// "Background 2" .. "Background 10".
inline constexpr int32_t kPathsPerSide = 10;
inline constexpr auto kInsidePathParams = ParamIndices<kPathsPerSide>(ParamRole::kInsidePath);
inline constexpr auto kOutsidePathParams = ParamIndices<kPathsPerSide>(ParamRole::kOutsidePath);
inline constexpr int32_t kForegroundInsideParam = kInsidePathParams[0];
inline constexpr int32_t kBackgroundOutsideParam = kOutsidePathParams[0];

inline constexpr int32_t kSingleMaskHighlightRadiusParam =
    ParamIndex(ParamRole::kSingleMaskHighlightRadius);

// One cleanup slot: its group start, "Path", "Brush Radius" and "Brush Pressure".
struct CleanupSlotParams {
    int32_t group;
    int32_t path;
    int32_t brush_radius;
    int32_t brush_pressure;
};

inline constexpr int32_t kCleanupSlotCount = 2 * kCleanupSlotsPerGroup;

// Slots 0..7 are "Cleanup 1" .. "Cleanup 8" of "Cleanup Foreground", slots 8..15 those of
// "Cleanup Background", in panel order.
inline constexpr std::array<CleanupSlotParams, kCleanupSlotCount> kCleanupSlots = [] {
    std::array<CleanupSlotParams, kCleanupSlotCount> slots{};
    for (int32_t s = 0; s < kCleanupSlotCount; ++s) {
        slots[s] = {ParamIndex(ParamRole::kCleanupGroup, s), ParamIndex(ParamRole::kCleanupPath, s),
                    ParamIndex(ParamRole::kBrushRadius, s),
                    ParamIndex(ParamRole::kBrushPressure, s)};
    }
    return slots;
}();

inline constexpr int32_t kFirstForegroundCleanupSlot = 0;
inline constexpr int32_t kFirstBackgroundCleanupSlot = kCleanupSlotsPerGroup;

inline constexpr int32_t kCleanupForegroundParam = ParamIndex(ParamRole::kCleanupForeground);
inline constexpr int32_t kCleanupBackgroundParam = ParamIndex(ParamRole::kCleanupBackground);

inline constexpr int32_t kEdgeThinParam = ParamIndex(ParamRole::kEdgeThin);
inline constexpr int32_t kEdgeFeatherParam = ParamIndex(ParamRole::kEdgeFeather);
inline constexpr int32_t kEdgeThresholdParam = ParamIndex(ParamRole::kEdgeThreshold);
inline constexpr int32_t kInvertExtractionParam = ParamIndex(ParamRole::kInvertExtraction);
inline constexpr int32_t kBlendWithOriginalParam = ParamIndex(ParamRole::kBlendWithOriginal);

}  // namespace halvex
