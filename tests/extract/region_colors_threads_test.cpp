// The estimation with its rows on the host's threads against the same passes walked row after
// row on the calling thread: the same pixels and distances at any thread count, and the same
// rows written when a progress report stops a pass midway or the host's iteration fails.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/pixel_traits.h"
#include "extract/nearest_color_pass.h"
#include "extract/region_colors.h"
#include "halvex/runtime/call_records.h"
#include "halvex/runtime/faults.h"
#include "halvex/runtime/host.h"

namespace halvex {
namespace {

using runtime::CallRecords;
using runtime::Depth;
using runtime::Host;
using runtime::Operation;
using runtime::OwnedWorld;

constexpr HostError kStop = 4321;

// Wide enough for many blocks of columns per row, tall enough that the host spreads the lanes.
constexpr int32_t kWidth = 1003;
constexpr int32_t kHeight = 131;
constexpr int32_t kSweepRows = kHeight - 4;

// A random source and a random scatter of seeds, the same for every scene; a stale estimate
// and distance buffer, so that rows a pass never reached stand out.
template <class P>
class Scene {
public:
    using Channel = typename PixelTraits<P>::Channel;
    static constexpr Depth kDepth = PixelTraits<P>::kDeep ? Depth::k16 : Depth::k8;

    explicit Scene(int32_t threads)
        : host_({.threads = threads}),
          call_(host_, {}),
          source_(host_.MakeWorld(kWidth, kHeight, kDepth)),
          map_(host_.MakeWorld(kWidth, kHeight, kDepth)),
          estimate_(host_.MakeWorld(kWidth, kHeight, kDepth)),
          distance_(static_cast<size_t>(kWidth) * kHeight, 12345u) {
        std::mt19937 random(20240611);
        auto value = [&] { return static_cast<Channel>(random() % (PixelTraits<P>::kFull + 1)); };
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                source_.At<P>(x, y) = P{value(), value(), value(), value()};
                // About one pixel in 400 a seed, so that colours travel many rows and columns.
                if (random() % 400 == 0) map_.At<P>(x, y).red = value() | 1;
                estimate_.At<P>(x, y) = P{77, 77, 77, 77};
            }
        }
    }

    HostError Estimate() {
        return EstimateRegionColors<P>(&call_.in, progress_, source_.get(), map_.get(),
                                       kForegroundMarkChannel, estimate_.get(), distance_.data());
    }

    // The three passes of the estimation, each walking its rows in order on this thread; the
    // first `passes` of them, stopping at the first error.
    HostError EstimateRowByRow(int32_t passes = 3) {
        HostError error = kHostErrorNone;
        if (passes > 0) error = Walk(0, kHeight, kWidth, NearestColorPassKind::kInitialise);
        if (passes > 1 && error == kHostErrorNone) {
            error = Walk(2, kSweepRows, kWidth - 4, NearestColorPassKind::kForwardSweep);
        }
        if (passes > 2 && error == kHostErrorNone) {
            error = Walk(2, kSweepRows, kWidth - 4, NearestColorPassKind::kBackwardSweep);
        }
        return error;
    }

    Host& host() { return host_; }
    const ProgressRecord& progress() const { return progress_; }
    const OwnedWorld& estimate() const { return estimate_; }
    const std::vector<uint32_t>& distance() const { return distance_; }

private:
    HostError Walk(int32_t inset, int32_t rows, int32_t columns, NearestColorPassKind pass) {
        return NearestColorPass<Channel>(
            &call_.in, progress_,
            NearestColorAreaOf<P>(source_.world(), map_.world(), kForegroundMarkChannel,
                                  estimate_.world(), distance_.data(), kWidth, inset, rows,
                                  columns),
            pass);
    }

    Host host_;
    CallRecords call_;
    OwnedWorld source_, map_, estimate_;
    std::vector<uint32_t> distance_;
    ProgressRecord progress_{5, 1000, kHeight};
};

// Counts the pixels and cells where two scenes differ, naming the first few.
template <class P>
void ExpectSameEstimate(const Scene<P>& scene, const Scene<P>& reference) {
    int64_t differences = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const P& a = scene.estimate().template At<P>(x, y);
            const P& b = reference.estimate().template At<P>(x, y);
            const size_t cell = static_cast<size_t>(y) * kWidth + x;
            if (a.alpha != b.alpha || a.red != b.red || a.green != b.green || a.blue != b.blue ||
                scene.distance()[cell] != reference.distance()[cell]) {
                if (++differences <= 5) ADD_FAILURE() << "pixel " << x << ", " << y << " differs";
            }
        }
    }
    EXPECT_EQ(differences, 0);
}

template <class P>
class RegionColorsThreads : public ::testing::Test {};
using Depths = ::testing::Types<Pixel8, Pixel16>;
TYPED_TEST_SUITE(RegionColorsThreads, Depths);

TYPED_TEST(RegionColorsThreads, EveryThreadCountGivesTheRowByRowResult) {
    using P = TypeParam;
    Scene<P> reference(1);
    ASSERT_EQ(reference.EstimateRowByRow(), kHostErrorNone);
    for (const int32_t threads : {1, 3, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        Scene<P> scene(threads);
        ASSERT_EQ(scene.Estimate(), kHostErrorNone);
        ExpectSameEstimate(scene, reference);
        EXPECT_EQ(scene.progress().base, reference.progress().base);
        EXPECT_EQ(scene.host().CallCount(Operation::kProgress),
                  reference.host().CallCount(Operation::kProgress));
    }
}

// A stop must leave what the row-by-row passes leave: the rows before the stop done, the rest
// as the previous pass left them, and no later pass run.
TYPED_TEST(RegionColorsThreads, AStopMidwayLeavesTheRowsBeforeItAtEightThreads) {
    using P = TypeParam;
    const Operation iterate = PixelTraits<P>::kDeep ? Operation::kIterate16 : Operation::kIterate8;
    struct Case {
        std::string name;
        Operation operation;
        int64_t nth;
        int32_t reference_passes;  // the row-by-row passes that run (the stop ends them early)
    };
    const Case cases[] = {
        {"a report midway through the initialisation", Operation::kProgress, 50, 3},
        {"a report midway through the forward sweep", Operation::kProgress, kHeight + 61, 3},
        {"a report midway through the backward sweep", Operation::kProgress,
         kHeight + kSweepRows + 41, 3},
        {"the initialisation's iteration fails", iterate, 1, 0},
        {"the backward sweep's iteration fails", iterate, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene<P> reference(1);
        reference.host().FailNthCall(c.operation, c.nth, kStop);
        const HostError reference_error = reference.EstimateRowByRow(c.reference_passes);

        Scene<P> scene(8);
        scene.host().FailNthCall(c.operation, c.nth, kStop);
        EXPECT_EQ(scene.Estimate(), kStop);
        if (c.operation == Operation::kProgress) {
            EXPECT_EQ(reference_error, kStop);
        }
        ExpectSameEstimate(scene, reference);
        EXPECT_EQ(scene.progress().base, reference.progress().base);
        EXPECT_EQ(scene.host().CallCount(Operation::kProgress),
                  reference.host().CallCount(Operation::kProgress));
    }
}

}  // namespace
}  // namespace halvex
