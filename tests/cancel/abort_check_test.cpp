// The abort check that the path walks ask before every segment (cleanup strokes, the highlight
// band): firing at each of a full render's checks in turn, it ends the walk at that segment, the
// render returns the host's code without walking on, drawing later strokes or blending, and
// gives back everything it took, paths and prepared segments included.
#include <gtest/gtest.h>

#include <cstdint>

#include "cancel_scene.h"

namespace halvex::cancel {
namespace {

// Not one of the codes the effect makes itself, so that it can only have come from the host.
constexpr HostError kAbortCode = 5150;

class AbortCheck : public testing::TestWithParam<Depth> {};

INSTANTIATE_TEST_SUITE_P(Depths, AbortCheck, testing::Values(Depth::k8, Depth::k16), DepthTestName);

TEST_P(AbortCheck, FiringAtEachCheckEndsTheRenderThereAndLeavesNothing) {
    CancelScene scene(GetParam());
    for (const Panel& panel : Panels()) {
        SCOPED_TRACE(panel.what);
        scene.Use(panel);
        const Accounting before = scene.host.accounting();
        scene.host.ResetCallCounts();
        ASSERT_TRUE(scene.Render().ok());
        const int64_t checks = scene.host.CallCount(Operation::kAbortCheck);
        ASSERT_GE(checks, 4) << "every segment of the stroke asks";

        for (int64_t n = 0; n < checks; ++n) {
            SCOPED_TRACE(testing::Message()
                         << "abort check " << n + 1 << " of " << checks << " fires");
            scene.host.ClearFaults();
            scene.host.ResetCallCounts();
            scene.host.AbortAfter(n, kAbortCode);
            const CallResult result = scene.Render();

            EXPECT_EQ(result.error, kAbortCode);
            EXPECT_EQ(scene.host.CallCount(Operation::kAbortCheck), n + 1)
                << "walked on after the abort";
            EXPECT_EQ(scene.host.CallCount(Operation::kBlend), 0);
            EXPECT_FALSE(result.out.out_flags & kOutFlagRenderSucceeded);
            EXPECT_EQ(scene.host.accounting(), before);
        }
        scene.host.ClearFaults();
    }
}

}  // namespace
}  // namespace halvex::cancel
