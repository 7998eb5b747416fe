// A user's cancel can come at any moment of a render. Here the host is cancelled at each of a
// full render's progress reports in turn: at the start of every host iteration and before every
// row of the colour estimation, the render's own row loop. The render must stop there: no later
// stage starts, the cancel comes back as the render's result, and everything it took is given
// back.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "cancel_scene.h"

namespace halvex::cancel {
namespace {

using Counts = std::array<int64_t, runtime::kOperationCount>;

Counts CountsOf(const Host& host) {
    Counts counts{};
    for (std::size_t i = 0; i < counts.size(); ++i)
        counts[i] = host.CallCount(static_cast<Operation>(i));
    return counts;
}

// Once cancelled, a render may only give back what it holds (runtime::GivesBack, and the
// string lookups of the release's message text) and, when the cancel cut its map short, start
// the one pass-through copy it owes the output, which a cancelled host ends before its first
// row.
bool TearsDown(Operation operation) {
    return runtime::GivesBack(operation) || operation == Operation::kStringLookup;
}

bool Iterates(Operation operation) {
    return operation == Operation::kIterate8 || operation == Operation::kIterate16 ||
           operation == Operation::kIterate8Service;
}

class CancelDuringRender : public testing::TestWithParam<Depth> {};

INSTANTIATE_TEST_SUITE_P(Depths, CancelDuringRender, testing::Values(Depth::k8, Depth::k16),
                         DepthTestName);

TEST_P(CancelDuringRender, AtEveryProgressReportTheRenderStopsThereAndLeavesNothing) {
    CancelScene scene(GetParam());
    for (const Panel& panel : Panels()) {
        SCOPED_TRACE(panel.what);
        scene.Use(panel);
        const Accounting before = scene.host.accounting();
        int64_t reports = 0;
        scene.host.SetProgressCallback([&](int32_t, int32_t) {
            ++reports;
            return true;
        });
        ASSERT_TRUE(scene.Render().ok());

        const int64_t total = reports;
        for (int64_t k = 1; k <= total; ++k) {
            SCOPED_TRACE(testing::Message()
                         << "cancelled at progress report " << k << " of " << total);
            scene.host.ClearFaults();
            scene.host.ResetCallCounts();
            int64_t seen = 0;
            Counts at_cancel{};
            scene.host.SetProgressCallback([&](int32_t, int32_t) {
                if (++seen != k) return true;
                at_cancel = CountsOf(scene.host);
                return false;  // the user pressed cancel
            });
            const CallResult result = scene.Render();
            const Counts after = CountsOf(scene.host);

            EXPECT_EQ(result.error, kHostErrorInterrupted);
            EXPECT_FALSE(result.out.out_flags & kOutFlagRenderSucceeded);
            EXPECT_EQ(scene.host.accounting(), before);
            int64_t iterations = 0;
            for (std::size_t i = 0; i < after.size(); ++i) {
                const auto operation = static_cast<Operation>(i);
                const int64_t calls = after[i] - at_cancel[i];
                if (Iterates(operation)) {
                    iterations += calls;
                } else if (!TearsDown(operation)) {
                    EXPECT_EQ(calls, 0) << runtime::OperationName(operation) << " after the cancel";
                }
            }
            EXPECT_LE(iterations, 1) << "iterations started after the cancel";
        }
        scene.host.SetProgressCallback({});
        scene.host.ClearFaults();
    }
}

}  // namespace
}  // namespace halvex::cancel
