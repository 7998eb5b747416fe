// The indices the render and the panel update use, against the positions the host's
// parameter array has them at.
#include "params/param_indices.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace halvex;

// The expected positions are written as plain numbers, so an entry inserted or removed in the
// index header shows up here instead of shifting both sides alike.
TEST(ParamIndices, SingleParametersSitWhereTheHostHasThem) {
    struct Case {
        const char* name;
        int32_t index, expected;
    };
    const Case cases[] = {
        {"input layer", kInputLayerParam, 0},
        {"Foreground (Inside)", kForegroundInsideParam, 1},
        {"Background (Outside)", kBackgroundOutsideParam, 13},
        {"Single Mask Highlight Radius", kSingleMaskHighlightRadiusParam, 25},
        {"Cleanup Foreground", kCleanupForegroundParam, 26},
        {"Cleanup Background", kCleanupBackgroundParam, 68},
        {"Edge Thin", kEdgeThinParam, 110},
        {"Edge Feather", kEdgeFeatherParam, 111},
        {"Edge Threshold", kEdgeThresholdParam, 112},
        {"Invert Extraction", kInvertExtractionParam, 113},
        {"Blend with Original", kBlendWithOriginalParam, 114},
        {"entries", kParamCount, 115},
    };
    for (const Case& c : cases) EXPECT_EQ(c.index, c.expected) << c.name;
}

// The jump from 1 to 3, and from 13 to 15, is the group start that sits between a primary path and
// its nine additional ones.
TEST(ParamIndices, TenInsideAndTenOutsidePaths) {
    const std::array<int32_t, 10> inside = {1, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const std::array<int32_t, 10> outside = {13, 15, 16, 17, 18, 19, 20, 21, 22, 23};
    EXPECT_EQ(kInsidePathParams, inside);
    EXPECT_EQ(kOutsidePathParams, outside);
}

// Both sides share one slot array, each from its own first slot. For k = 7 the foreground group is
// at 62 with its pressure at 65, and the background group at 104 with its pressure at 107. The
// step is five, not four, because each group also has an end entry, which the slots checked here
// don't list.
TEST(ParamIndices, CleanupSlotsFollowTheirGroupsFiveApart) {
    for (int32_t k = 0; k < 8; ++k) {
        SCOPED_TRACE("Cleanup " + std::to_string(k + 1));
        const CleanupSlotParams& fg = kCleanupSlots[kFirstForegroundCleanupSlot + k];
        const CleanupSlotParams& bg = kCleanupSlots[kFirstBackgroundCleanupSlot + k];
        EXPECT_EQ(fg.group, 27 + 5 * k);
        EXPECT_EQ(fg.path, 28 + 5 * k);
        EXPECT_EQ(fg.brush_radius, 29 + 5 * k);
        EXPECT_EQ(fg.brush_pressure, 30 + 5 * k);
        EXPECT_EQ(bg.group, 69 + 5 * k);
        EXPECT_EQ(bg.path, 70 + 5 * k);
        EXPECT_EQ(bg.brush_radius, 71 + 5 * k);
        EXPECT_EQ(bg.brush_pressure, 72 + 5 * k);
    }
}

}  // namespace
