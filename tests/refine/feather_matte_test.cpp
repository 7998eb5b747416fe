// "Edge Feather": a radius of 0 leaves the matte as it is, uniform mattes stay uniform at the
// border, wide mattes blurred as the smoothing blurs, the kernel's reach and truncation, and the
// failures of its host calls.
#include "refine/feather_matte.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/pixel_traits.h"
#include "extract/smooth_estimate.h"
#include "halvex/runtime/call_records.h"
#include "halvex/runtime/faults.h"
#include "halvex/runtime/host.h"
#include "matte_scene.h"
#include "passes/kernel_pass.h"

namespace halvex {
namespace {

using runtime::CallRecords;
using runtime::Depth;
using runtime::Host;
using runtime::Operation;
using runtime::OwnedWorld;

template <class P>
class FeatherScene : public MatteScene<P> {
public:
    template <class F>
    FeatherScene(int32_t width, int32_t height, F alpha_at)
        : MatteScene<P>(width, height, alpha_at, 5, ProgressRecord{2, 90, 13}) {}

    HostError Feather(double radius) {
        return FeatherMatte(&this->call_.in, this->progress_, this->scratch_.get(),
                            this->output_.get(), radius);
    }
};

template <class P>
class Feather : public ::testing::Test {};
using Depths = ::testing::Types<Pixel8, Pixel16>;
TYPED_TEST_SUITE(Feather, Depths);

// r = 0 gives one weight, and a[p] × w / w = a[p]; both passes still run.
TYPED_TEST(Feather, RadiusZeroLeavesTheMatte) {
    using P = TypeParam;
    std::mt19937 random(17);
    std::uniform_int_distribution<int32_t> alpha(
        0, PixelTraits<P>::kFull + (PixelTraits<P>::kDeep ? 1 : 0));
    Alphas matte(6, std::vector<int32_t>(9));
    for (auto& row : matte) {
        for (int32_t& a : row) a = alpha(random);
    }
    FeatherScene<P> scene(9, 6, [&](int32_t x, int32_t y) { return matte[y][x]; });
    ASSERT_EQ(scene.Feather(0.0), kHostErrorNone);
    EXPECT_EQ(scene.Matte(), matte);
    EXPECT_TRUE(scene.ColoursUntouched());
    const Operation iterate = PixelTraits<P>::kDeep ? Operation::kIterate16 : Operation::kIterate8;
    EXPECT_EQ(scene.host().CallCount(iterate), 2);
    EXPECT_EQ(scene.progress().base, 2 + 2 * 13);
    EXPECT_TRUE(scene.host().accounting().EffectHoldsNothing());
}

// The mean is normalised by the weights inside the image: a matte uniform along its rows
// keeps every row uniform up to both edges, and a uniform matte keeps its value everywhere.
TYPED_TEST(Feather, UniformStaysUniformAtTheBorder) {
    using P = TypeParam;
    constexpr int32_t kFull = PixelTraits<P>::kFull;
    for (const double radius : {2.3, 7.0}) {
        SCOPED_TRACE(radius);
        FeatherScene<P> uniform(12, 10, [](int32_t, int32_t) { return kFull; });
        ASSERT_EQ(uniform.Feather(radius), kHostErrorNone);
        EXPECT_EQ(uniform.Matte(), Alphas(10, std::vector<int32_t>(12, kFull)));

        FeatherScene<P> rows(12, 10, [](int32_t, int32_t y) { return y < 5 ? kFull : kFull / 5; });
        ASSERT_EQ(rows.Feather(radius), kHostErrorNone);
        for (const auto& row : rows.Matte()) {
            EXPECT_EQ(row, std::vector<int32_t>(row.size(), row.front()));
        }
        EXPECT_TRUE(rows.ColoursUntouched());
    }
}

// The feather's alpha is the smoothing's alpha: one blur, whose results the smoothing's tests
// check against the rule pixel by pixel. Worlds wider than the passes' blocks of columns, and
// radius 0, whose passes copy the alpha.
TYPED_TEST(Feather, BlursTheAlphaAsTheSmoothingDoes) {
    using P = TypeParam;
    std::mt19937 random(29);
    std::uniform_int_distribution<int32_t> alpha(0, PixelTraits<P>::kFull);
    struct Case {
        int32_t width;
        int32_t height;
        double radius;
    };
    // The tall worlds are blurred in bands of rows.
    for (const Case c : {Case{600, 7, 3.0}, Case{300, 40, 2.3}, Case{513, 4, 40.0},
                         Case{700, 3, 0.0}, Case{20, 520, 2.3}, Case{6, 700, 0.0}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", radius " +
                     std::to_string(c.radius));
        Alphas matte(static_cast<size_t>(c.height),
                     std::vector<int32_t>(static_cast<size_t>(c.width)));
        for (auto& row : matte) {
            for (int32_t& a : row) a = alpha(random);
        }
        FeatherScene<P> scene(c.width, c.height, [&](int32_t x, int32_t y) { return matte[y][x]; });
        ASSERT_EQ(scene.Feather(c.radius), kHostErrorNone);
        EXPECT_TRUE(scene.ColoursUntouched());

        OwnedWorld estimate = scene.host().MakeWorld(c.width, c.height, FeatherScene<P>::kDepth);
        OwnedWorld scratch = scene.host().MakeWorld(c.width, c.height, FeatherScene<P>::kDepth);
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                estimate.At<P>(x, y).alpha =
                    static_cast<typename PixelTraits<P>::Channel>(matte[y][x]);
            }
        }
        CallRecords call(scene.host(), {});
        ProgressRecord progress;
        ASSERT_EQ(SmoothEstimate(&call.in, progress, scratch.get(), estimate.get(), c.radius),
                  kHostErrorNone);
        Alphas smoothed(static_cast<size_t>(c.height));
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) smoothed[y].push_back(estimate.At<P>(x, y).alpha);
        }
        EXPECT_EQ(scene.Matte(), c.radius == 0.0 ? matte : smoothed);
    }
}

// A radius of 2.3 blurs with r = 3: an opaque pixel spreads over the 7 × 7 square around it
// and no further, reaching its ends along both axes. Means are truncated: a lone alpha of 1
// is too little to survive anywhere.
TEST(Feather16, KernelReachAndTruncation) {
    using P = Pixel16;
    constexpr int32_t kCentre = 7;
    FeatherScene<P> spot(
        15, 15, [](int32_t x, int32_t y) { return x == kCentre && y == kCentre ? 32767 : 0; });
    ASSERT_EQ(spot.Feather(2.3), kHostErrorNone);
    const Alphas after = spot.Matte();
    for (int32_t y = 0; y < 15; ++y) {
        for (int32_t x = 0; x < 15; ++x) {
            if (std::abs(x - kCentre) > 3 || std::abs(y - kCentre) > 3) {
                EXPECT_EQ(after[y][x], 0) << x << ", " << y;
            }
        }
    }
    for (const int32_t d : {-3, 3}) {
        EXPECT_GT(after[kCentre][kCentre + d], 0) << d;
        EXPECT_GT(after[kCentre + d][kCentre], 0) << d;
    }

    FeatherScene<P> faint(9, 9, [](int32_t x, int32_t y) { return x == 4 && y == 4 ? 1 : 0; });
    ASSERT_EQ(faint.Feather(2.3), kHostErrorNone);
    EXPECT_EQ(faint.Matte(), Alphas(9, std::vector<int32_t>(9, 0)));
}

// A window whose weights inside the image add up to nothing cannot come from a kernel with a
// positive centre; should one come, the pixel keeps its alpha instead of dividing by 0, in a
// row's ends (horizontal) and in a whole row (vertical) alike.
TEST(Feather8, WeightlessWindowKeepsTheAlpha) {
    const uint32_t weights[] = {9, 0, 9};
    FeatherRecord record{1, 1, sizeof(Pixel8), weights, 1};
    Pixel8 source{140, 1, 2, 3};
    Pixel8 horizontal{0, 4, 5, 6};
    EXPECT_EQ((KernelRow<Pixel8, PassDirection::kHorizontal, KernelChannels::kAlpha>(
                  record, 0, 0, &source, &horizontal)),
              kHostErrorNone);
    EXPECT_EQ(horizontal.alpha, 140);
    EXPECT_EQ(horizontal.red, 4);
    Pixel8 vertical{0, 4, 5, 6};
    EXPECT_EQ((KernelRow<Pixel8, PassDirection::kVertical, KernelChannels::kAlpha>(
                  record, 0, 0, &source, &vertical)),
              kHostErrorNone);
    EXPECT_EQ(vertical.alpha, 140);
    EXPECT_EQ(vertical.red, 4);
}

// The same blur serves the estimate smoothing, whose tests walk every host call; here the
// matte's side: what is returned, whether the matte changed, the progress and the memory.
TEST(Feather8, FailuresLeaveTheMatteAsTheyFindIt) {
    using P = Pixel8;
    struct Case {
        std::string name;
        Operation operation;
        int64_t n;
        HostError expected;
        int32_t increments;
    };
    const Case cases[] = {
        {"no kernel memory", Operation::kNewHandle, 1, kHostErrorOutOfMemory, 0},
        {"kernel service", Operation::kGaussianKernel, 1, 51, 2},
        {"horizontal pass", Operation::kIterate8, 1, 51, 2},
        {"vertical pass", Operation::kIterate8, 2, 51, 2},
    };
    const auto matte = [](int32_t x, int32_t y) { return (x * y) % 4 == 0 ? 255 : 0; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeatherScene<P> scene(8, 7, matte);
        const Alphas before = scene.Matte();
        scene.host().FailNthCall(c.operation, c.n, 51);
        EXPECT_EQ(scene.Feather(1.5), c.expected);
        EXPECT_EQ(scene.Matte(), before);
        EXPECT_TRUE(scene.ColoursUntouched());
        EXPECT_EQ(scene.progress().base, 2 + c.increments * 13);
        EXPECT_TRUE(scene.host().accounting().EffectHoldsNothing());
    }
}

}  // namespace
}  // namespace halvex
