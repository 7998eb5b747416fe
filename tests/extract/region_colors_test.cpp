// Nearest-seed colour estimation through the host runtime: the worked tie-break example, the
// two-pixel inset, small images, the seed test and progress with its stop, at both depths.
#include "extract/region_colors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/pixel_traits.h"
#include "extract/nearest_color_pass.h"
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

struct Point {
    int32_t x, y;
};

// A source whose every pixel has its own colour, so an estimate pixel names the pixel its
// colour came from; an empty region map; a distance buffer of stale values.
template <class P>
class Scene {
public:
    static constexpr Depth kDepth = PixelTraits<P>::kDeep ? Depth::k16 : Depth::k8;
    using Channel = typename PixelTraits<P>::Channel;

    Scene(int32_t width, int32_t height)
        : source_(host_.MakeWorld(width, height, kDepth)),
          map_(host_.MakeWorld(width, height, kDepth)),
          estimate_(host_.MakeWorld(width, height, kDepth)),
          distance_(static_cast<size_t>(width) * height, 12345u) {
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                source_.At<P>(x, y) = SourceColor(x, y);
                estimate_.At<P>(x, y) = kStale;
            }
        }
    }

    static P SourceColor(int32_t x, int32_t y) {
        return P{static_cast<Channel>(100 + x + y), static_cast<Channel>(10 * x + 1),
                 static_cast<Channel>(10 * y + 2), static_cast<Channel>(x + 7 * y)};
    }

    void Mark(Point at, int32_t channel, Channel value = PixelTraits<P>::kFull) {
        P& pixel = map_.At<P>(at.x, at.y);
        Channel* channels[] = {&pixel.alpha, &pixel.red, &pixel.green, &pixel.blue};
        *channels[channel] = value;
    }

    HostError Run(int32_t channel = kForegroundMarkChannel) {
        return EstimateRegionColors<P>(&call_.in, progress_, source_.get(), map_.get(), channel,
                                       estimate_.get(), distance_.data());
    }

    const P& Estimate(int32_t x, int32_t y) const { return estimate_.At<P>(x, y); }
    uint32_t Distance(int32_t x, int32_t y) const {
        return distance_[static_cast<size_t>(y) * width() + x];
    }
    int32_t width() const { return source_.width(); }
    int32_t height() const { return source_.height(); }
    Host& host() { return host_; }
    ProgressRecord& progress() { return progress_; }

    static constexpr P kStale{77, 77, 77, 77};

private:
    Host host_{{.threads = 4}};
    CallRecords call_{host_, {}};
    OwnedWorld source_, map_, estimate_;
    std::vector<uint32_t> distance_;
    ProgressRecord progress_{5, 1000, 99};
};

template <class P>
bool SameColor(const P& a, const P& b) {
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

template <class P>
std::string Describe(const P& p) {
    return "(" + std::to_string(p.alpha) + ", " + std::to_string(p.red) + ", " +
           std::to_string(p.green) + ", " + std::to_string(p.blue) + ")";
}

// Expects every pixel outside the given rectangle [left, right) × [top, bottom) to hold its
// source colour.
template <class P>
void ExpectSourceOutside(const Scene<P>& scene, int32_t left, int32_t top, int32_t right,
                         int32_t bottom) {
    for (int32_t y = 0; y < scene.height(); ++y) {
        for (int32_t x = 0; x < scene.width(); ++x) {
            if (x >= left && x < right && y >= top && y < bottom) continue;
            EXPECT_TRUE(SameColor(scene.Estimate(x, y), Scene<P>::SourceColor(x, y)))
                << "pixel " << x << ", " << y << " is " << Describe(scene.Estimate(x, y));
        }
    }
}

// The chamfer distance of a pixel from a seed: 14 per diagonal and 10 per straight step.
uint32_t Chamfer(Point a, Point b) {
    const int32_t dx = std::abs(a.x - b.x);
    const int32_t dy = std::abs(a.y - b.y);
    return static_cast<uint32_t>(14 * std::min(dx, dy) +
                                 10 * (std::max(dx, dy) - std::min(dx, dy)));
}

template <class P>
class RegionColors : public ::testing::Test {};
using Depths = ::testing::Types<Pixel8, Pixel16>;
TYPED_TEST_SUITE(RegionColors, Depths);

TYPED_TEST(RegionColors, TieBreaksOfTheSevenBySevenExample) {
    using P = TypeParam;
    Scene<P> scene(7, 7);
    const Point p{1, 3};
    const Point q{5, 3};
    scene.Mark(p, kForegroundMarkChannel);
    scene.Mark(q, kForegroundMarkChannel);
    // Marks in the other channels must not count as seeds of the foreground.
    scene.Mark({3, 2}, kBackgroundMarkChannel);
    scene.Mark({2, 4}, 0);
    scene.Mark({4, 4}, 3);
    ASSERT_EQ(scene.Run(kForegroundMarkChannel), kHostErrorNone);

    struct Expected {
        Point seed;
        uint32_t distance;
    };
    const Expected inset[3][3] = {
        {{p, 14}, {q, 24}, {q, 14}},
        {{p, 10}, {p, 20}, {q, 10}},
        {{p, 14}, {p, 24}, {q, 14}},
    };
    for (int32_t row = 0; row < 3; ++row) {
        for (int32_t column = 0; column < 3; ++column) {
            const int32_t x = column + 2;
            const int32_t y = row + 2;
            const Expected& e = inset[row][column];
            EXPECT_TRUE(SameColor(scene.Estimate(x, y), Scene<P>::SourceColor(e.seed.x, e.seed.y)))
                << "pixel " << x << ", " << y << " is " << Describe(scene.Estimate(x, y));
            EXPECT_EQ(scene.Distance(x, y), e.distance) << "pixel " << x << ", " << y;
        }
    }
    ExpectSourceOutside(scene, 2, 2, 5, 5);
}

TYPED_TEST(RegionColors, ChannelWithoutSeedsLeavesTheSource) {
    using P = TypeParam;
    Scene<P> scene(9, 8);
    scene.Mark({4, 4}, kBackgroundMarkChannel);
    ASSERT_EQ(scene.Run(kForegroundMarkChannel), kHostErrorNone);
    ExpectSourceOutside(scene, 0, 0, 0, 0);
    for (int32_t y = 0; y < scene.height(); ++y) {
        for (int32_t x = 0; x < scene.width(); ++x) {
            EXPECT_EQ(scene.Distance(x, y), kUnreachedDistance) << x << ", " << y;
        }
    }
}

// One seed that the sweeps can see (in the inset or on the second ring) colours the inset at
// its chamfer distance, except where the two sweeps cannot carry it: from the second row at
// the bottom the backward sweep, running right to left, has passed the pixels to the right
// before it reaches the seed's column, and the forward sweep never looks down. A seed on the
// outermost ring is seen by nothing.
TYPED_TEST(RegionColors, OneSeedSpreadsOverTheInsetOnly) {
    using P = TypeParam;
    struct Case {
        std::string name;
        Point seed;
        bool spreads;
        std::vector<Point> unreached;  // inset pixels the sweeps leave alone although it spreads
    };
    const Case cases[] = {
        {"inside the inset", {5, 4}, true, {}},
        {"second column", {1, 4}, true, {}},
        {"second row from the top", {6, 1}, true, {}},
        {"second row from the bottom", {3, 6}, true, {{5, 5}, {6, 5}, {6, 4}}},
        {"outermost column", {0, 4}, false, {}},
        {"outermost row", {5, 7}, false, {}},
        {"outermost corner", {8, 0}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene<P> scene(9, 8);
        scene.Mark(c.seed, kForegroundMarkChannel);
        ASSERT_EQ(scene.Run(), kHostErrorNone);
        for (int32_t y = 2; y < 6; ++y) {
            for (int32_t x = 2; x < 7; ++x) {
                const bool reached =
                    c.spreads && std::none_of(c.unreached.begin(), c.unreached.end(),
                                              [&](Point u) { return u.x == x && u.y == y; });
                const P expected = reached ? Scene<P>::SourceColor(c.seed.x, c.seed.y)
                                           : Scene<P>::SourceColor(x, y);
                EXPECT_TRUE(SameColor(scene.Estimate(x, y), expected)) << x << ", " << y;
                EXPECT_EQ(scene.Distance(x, y),
                          reached ? Chamfer({x, y}, c.seed) : kUnreachedDistance)
                    << x << ", " << y;
            }
        }
        ExpectSourceOutside(scene, 2, 2, 7, 6);
        EXPECT_EQ(scene.Distance(c.seed.x, c.seed.y), kSeedDistance);
    }
}

TYPED_TEST(RegionColors, EqualCandidatesKeepTheColourThatArrivedFirst) {
    using P = TypeParam;
    // Seeds straight above and below the middle row, 20 from its centre pixel.
    Scene<P> scene(7, 9);
    const Point upper{3, 2};
    const Point lower{3, 6};
    scene.Mark(upper, kForegroundMarkChannel);
    scene.Mark(lower, kForegroundMarkChannel);
    ASSERT_EQ(scene.Run(), kHostErrorNone);
    for (int32_t x = 2; x <= 4; ++x) {
        EXPECT_TRUE(SameColor(scene.Estimate(x, 4), Scene<P>::SourceColor(upper.x, upper.y)))
            << "column " << x;
        EXPECT_EQ(scene.Distance(x, 4), Chamfer({x, 4}, upper));
    }
    EXPECT_TRUE(SameColor(scene.Estimate(3, 5), Scene<P>::SourceColor(lower.x, lower.y)));
}

// Images the inset leaves no room in are copied, and every row a pass has still reports.
TYPED_TEST(RegionColors, SmallImagesAreCopied) {
    using P = TypeParam;
    struct Case {
        int32_t width, height;
        int32_t progress_rows;
    };
    const Case cases[] = {
        {1, 1, 1}, {4, 4, 4}, {9, 4, 4}, {3, 9, 3 * 9 - 8}, {4, 9, 3 * 9 - 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Scene<P> scene(c.width, c.height);
        for (int32_t i = 0; i < std::min(c.width, c.height); ++i) {
            scene.Mark({i, i}, kForegroundMarkChannel);
        }
        const int32_t base = scene.progress().base;
        ASSERT_EQ(scene.Run(), kHostErrorNone);
        EXPECT_EQ(scene.progress().base, base + c.progress_rows);
        EXPECT_EQ(scene.host().CallCount(Operation::kProgress), c.progress_rows);
        ExpectSourceOutside(scene, 0, 0, 0, 0);
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                EXPECT_EQ(scene.Distance(x, y), x == y ? kSeedDistance : kUnreachedDistance);
            }
        }
    }
}

TEST(RegionColors16, ChannelValueOneIsASeed) {
    Scene<Pixel16> scene(7, 7);
    scene.Mark({3, 3}, kForegroundMarkChannel, 1);
    ASSERT_EQ(scene.Run(), kHostErrorNone);
    EXPECT_TRUE(SameColor(scene.Estimate(2, 2), Scene<Pixel16>::SourceColor(3, 3)));
    EXPECT_EQ(scene.Distance(2, 2), 14u);
}

TYPED_TEST(RegionColors, ProgressMovesThreeTimesTheHeightLessEight) {
    using P = TypeParam;
    Scene<P> scene(9, 8);
    scene.Mark({4, 4}, kForegroundMarkChannel);
    ASSERT_EQ(scene.Run(), kHostErrorNone);
    EXPECT_EQ(scene.progress().base, 5 + 3 * 8 - 8);
    EXPECT_EQ(scene.host().last_progress().base, 5 + 3 * 8 - 8 - 1);
    EXPECT_EQ(scene.host().last_progress().total, 1000);
}

// A progress report that answers non-zero stops before its row, without raising the base,
// and no later pass runs.
TYPED_TEST(RegionColors, StoppedProgressEndsThePassBeforeItsRow) {
    using P = TypeParam;
    constexpr int32_t kWidth = 9;
    constexpr int32_t kHeight = 8;  // 8 rows of initialisation, then 4 of each sweep
    struct Case {
        std::string name;
        int64_t failing_report;
        int32_t rows_copied;  // by the initialisation, before it stopped
    };
    const Case cases[] = {
        {"first row", 1, 0},
        {"fourth row of the initialisation", 4, 3},
        {"first row of the forward sweep", kHeight + 1, kHeight},
        {"last row of the backward sweep", kHeight + 8, kHeight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene<P> scene(kWidth, kHeight);
        scene.Mark({4, 4}, kForegroundMarkChannel);
        scene.host().FailNthCall(Operation::kProgress, c.failing_report, kStop);
        const int32_t base = scene.progress().base;
        EXPECT_EQ(scene.Run(), kStop);
        EXPECT_EQ(scene.progress().base, base + c.failing_report - 1);
        EXPECT_EQ(scene.host().CallCount(Operation::kProgress), c.failing_report);
        for (int32_t y = c.rows_copied; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                EXPECT_TRUE(SameColor(scene.Estimate(x, y), Scene<P>::kStale)) << x << ", " << y;
            }
        }
    }
}

TYPED_TEST(RegionColors, TheForwardSweepAlreadyFindsTheRightNeighbour) {
    using P = TypeParam;
    // A one-row inset: 7 rows of reports before the backward sweep's only row.
    Scene<P> scene(7, 5);
    const Point seed{4, 2};
    scene.Mark(seed, kForegroundMarkChannel);
    scene.host().FailNthCall(Operation::kProgress, 7, kStop);
    ASSERT_EQ(scene.Run(), kStop);
    EXPECT_EQ(scene.Distance(3, 2), 10u);
    EXPECT_TRUE(SameColor(scene.Estimate(3, 2), Scene<P>::SourceColor(seed.x, seed.y)));
    // Its own right neighbour was still unreached when the sweep passed it.
    EXPECT_EQ(scene.Distance(2, 2), kUnreachedDistance);
}

}  // namespace
}  // namespace halvex
