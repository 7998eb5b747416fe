// Both estimates in one walk against the two estimations one after the other, row by row on
// one thread: the same pixels of both, the same progress reports, at any thread count and
// image shape, near the largest distances that 16 bits hold and past them; and a stop
// midway answered as the two calls answer it.
#include "extract/region_color_pair.h"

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

struct Shape {
    int32_t width;
    int32_t height;
    int32_t seed_every;  // about one pixel in this many a seed of each region
};

// A random source, foreground and background seeds scattered at random (a pixel may be both),
// and stale estimates and distances, so that a pixel a pass never reached stands out.
template <class P>
class Scene {
public:
    using Channel = typename PixelTraits<P>::Channel;
    static constexpr Depth kDepth = PixelTraits<P>::kDeep ? Depth::k16 : Depth::k8;

    Scene(int32_t threads, const Shape& shape)
        : host_({.threads = threads}),
          call_(host_, {}),
          source_(host_.MakeWorld(shape.width, shape.height, kDepth)),
          map_(host_.MakeWorld(shape.width, shape.height, kDepth)),
          foreground_(host_.MakeWorld(shape.width, shape.height, kDepth)),
          background_(host_.MakeWorld(shape.width, shape.height, kDepth)),
          distance_(static_cast<std::size_t>(shape.width) * shape.height, 12345u) {
        std::mt19937 random(20240611);
        auto value = [&] { return static_cast<Channel>(random() % (PixelTraits<P>::kFull + 1)); };
        for (int32_t y = 0; y < shape.height; ++y) {
            for (int32_t x = 0; x < shape.width; ++x) {
                source_.At<P>(x, y) = P{value(), value(), value(), value()};
                P& marks = map_.At<P>(x, y);
                if (random() % shape.seed_every == 0) marks.red = value() | 1;
                if (random() % shape.seed_every == 0) marks.green = value() | 1;
                foreground_.At<P>(x, y) = P{77, 77, 77, 77};
                background_.At<P>(x, y) = P{66, 66, 66, 66};
            }
        }
    }

    void Seed(int32_t x, int32_t y, int32_t channel) {
        Channel* channels = &map_.At<P>(x, y).alpha;
        channels[channel] = 1;
    }

    HostError EstimatePair() {
        return EstimateRegionColorPair<P>(&call_.in, progress_, source_.get(), map_.get(),
                                          foreground_.get(), background_.get(), distance_.data());
    }

    // The foreground's estimation, then the background's, each pass walking its rows in
    // order on this thread, stopping at the first error.
    HostError EstimateRowByRow() {
        HostError error = Walk(kForegroundMarkChannel, foreground_);
        if (error == kHostErrorNone) error = Walk(kBackgroundMarkChannel, background_);
        return error;
    }

    Host& host() { return host_; }
    const ProgressRecord& progress() const { return progress_; }
    const OwnedWorld& foreground() const { return foreground_; }
    const OwnedWorld& background() const { return background_; }

private:
    HostError Walk(int32_t channel, OwnedWorld& estimate) {
        const int32_t width = source_.width();
        const int32_t height = source_.height();
        auto pass = [&](int32_t inset, int32_t rows, int32_t columns, NearestColorPassKind kind) {
            return NearestColorPass<Channel>(
                &call_.in, progress_,
                NearestColorAreaOf<P>(source_.world(), map_.world(), channel, estimate.world(),
                                      distance_.data(), width, inset, rows, columns),
                kind);
        };
        HostError error = pass(0, height, width, NearestColorPassKind::kInitialise);
        const bool inset = height > 4 && width > 4;
        for (const auto kind :
             {NearestColorPassKind::kForwardSweep, NearestColorPassKind::kBackwardSweep}) {
            if (error == kHostErrorNone && height > 4) {
                error = pass(inset ? 2 : 0, height - 4, inset ? width - 4 : 0, kind);
            }
        }
        return error;
    }

    Host host_;
    CallRecords call_;
    OwnedWorld source_, map_, foreground_, background_;
    std::vector<uint32_t> distance_;
    ProgressRecord progress_{5, 1000, 99};
};

// Counts the pixels where two estimates differ, naming the first few.
template <class P>
void ExpectSamePixels(const OwnedWorld& world, const OwnedWorld& reference, const char* what) {
    int64_t differences = 0;
    for (int32_t y = 0; y < world.height(); ++y) {
        for (int32_t x = 0; x < world.width(); ++x) {
            const P& a = world.At<P>(x, y);
            const P& b = reference.At<P>(x, y);
            if (a.alpha != b.alpha || a.red != b.red || a.green != b.green || a.blue != b.blue) {
                if (++differences <= 5) {
                    ADD_FAILURE() << what << " pixel " << x << ", " << y << " differs";
                }
            }
        }
    }
    EXPECT_EQ(differences, 0) << what;
}

template <class P>
void ExpectSameEstimates(Scene<P>& scene, Scene<P>& reference) {
    ExpectSamePixels<P>(scene.foreground(), reference.foreground(), "foreground");
    ExpectSamePixels<P>(scene.background(), reference.background(), "background");
    EXPECT_EQ(scene.progress().base, reference.progress().base);
    EXPECT_EQ(scene.host().CallCount(Operation::kProgress),
              reference.host().CallCount(Operation::kProgress));
}

template <class P>
class RegionColorPair : public ::testing::Test {};
using Depths = ::testing::Types<Pixel8, Pixel16>;
TYPED_TEST_SUITE(RegionColorPair, Depths);

TYPED_TEST(RegionColorPair, EveryShapeAndThreadCountGivesTheTwoEstimationsResult) {
    using P = TypeParam;
    const Shape shapes[] = {
        {1003, 131, 400},                     // many blocks and bands, colours that travel far
        {7, 7, 6},                            // a one-band image with an inset of three pixels
        {9, 4, 3},                            // too low for sweeps: a copy, with its rows' reports
        {4, 9, 3},                            // sweep rows with no columns
        {1, 1, 1},        {300, 300, 20000},  // seeds so rare that one region may have none
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.width) + " x " + std::to_string(shape.height));
        Scene<P> reference(1, shape);
        ASSERT_EQ(reference.EstimateRowByRow(), kHostErrorNone);
        for (const int32_t threads : {1, 2, 3, 8}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            Scene<P> scene(threads, shape);
            ASSERT_EQ(scene.EstimatePair(), kHostErrorNone);
            ExpectSameEstimates(scene, reference);
        }
    }
}

// One seed of each region at the left end of a long strip: the right end lies as far from it
// as 16 bits allow; a little wider, and the distances take the two estimations' 32 bits.
TYPED_TEST(RegionColorPair, DistancesNearAndPastTheHalfCellLimit) {
    using P = TypeParam;
    for (const int32_t width : {6500, 6600}) {
        SCOPED_TRACE(width);
        const Shape shape{width, 6, 1 << 30};
        EXPECT_EQ(DistancesFitHalfCells(width, 6), width == 6500);
        Scene<P> reference(1, shape);
        reference.Seed(1, 2, kForegroundMarkChannel);
        reference.Seed(1, 3, kBackgroundMarkChannel);
        ASSERT_EQ(reference.EstimateRowByRow(), kHostErrorNone);
        Scene<P> scene(3, shape);
        scene.Seed(1, 2, kForegroundMarkChannel);
        scene.Seed(1, 3, kBackgroundMarkChannel);
        ASSERT_EQ(scene.EstimatePair(), kHostErrorNone);
        ExpectSameEstimates(scene, reference);
    }
}

TEST(RegionColorPairLimit, FramesUpTo5KFitHalfCells) {
    struct Case {
        int32_t width, height;
        bool fits;
    };
    const Case cases[] = {
        {3840, 2160, true},  {5120, 2880, true},  {2880, 5120, true},
        {6144, 3160, false}, {7680, 4320, false}, {1, 1, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DistancesFitHalfCells(c.width, c.height), c.fits) << c.width << " x " << c.height;
    }
}

// A refused report stops at once with the base and the reports the two calls would have
// made; the host's own failure to iterate comes back as it is.
TYPED_TEST(RegionColorPair, AStopMidwayEndsItAsTheTwoCallsEnd) {
    using P = TypeParam;
    const Shape shape{1003, 131, 400};
    const int32_t per_estimate = 3 * shape.height - 8;
    const int64_t reports[] = {
        1, 50, shape.height + 61, per_estimate, per_estimate + 1, 2 * per_estimate};
    for (const int64_t nth : reports) {
        SCOPED_TRACE("report " + std::to_string(nth));
        for (const int32_t threads : {1, 8}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            Scene<P> scene(threads, shape);
            scene.host().FailNthCall(Operation::kProgress, nth, kStop);
            EXPECT_EQ(scene.EstimatePair(), kStop);
            EXPECT_EQ(scene.progress().base, 5 + nth - 1);
            EXPECT_EQ(scene.host().CallCount(Operation::kProgress), nth);
        }
    }
    const Operation iterate = PixelTraits<P>::kDeep ? Operation::kIterate16 : Operation::kIterate8;
    Scene<P> scene(8, shape);
    scene.host().FailNthCall(iterate, 1, kStop);
    EXPECT_EQ(scene.EstimatePair(), kStop);
}

}  // namespace
}  // namespace halvex
