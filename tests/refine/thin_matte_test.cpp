// "Edge Thin": the radius-0.5 rows in both pass directions, whole-number windows, the minimum's
// start at 32767, wide mattes against the rule worked pixel by pixel, the sign of the value, and
// the failure paths of the two passes.
#include "refine/thin_matte.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/pixel_traits.h"
#include "halvex/runtime/call_records.h"
#include "halvex/runtime/faults.h"
#include "halvex/runtime/host.h"
#include "matte_scene.h"

namespace halvex {
namespace {

using runtime::CallRecords;
using runtime::Depth;
using runtime::Host;
using runtime::Operation;
using runtime::OwnedWorld;

// The matte in the output world's alpha, with colours in both worlds that must survive.
template <class P>
class ThinScene : public MatteScene<P> {
public:
    explicit ThinScene(const Alphas& alphas)
        : MatteScene<P>(
              static_cast<int32_t>(alphas[0].size()), static_cast<int32_t>(alphas.size()),
              [&](int32_t x, int32_t y) { return alphas[y][x]; }, 9, ProgressRecord{7, 300, 11}) {}

    HostError Thin(double value) {
        return ThinMatte(&this->call_.in, this->progress_, this->scratch_.get(),
                         this->output_.get(), value);
    }
    HostError Grow(double radius) {
        return GrowMatte(&this->call_.in, this->progress_, this->scratch_.get(),
                         this->output_.get(), radius);
    }
    HostError Shrink(double radius) {
        return ShrinkMatte(&this->call_.in, this->progress_, this->scratch_.get(),
                           this->output_.get(), radius);
    }
};

Alphas Transposed(const Alphas& rows) {
    Alphas columns(rows[0].size(), std::vector<int32_t>(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < rows[y].size(); ++x) columns[x][y] = rows[y][x];
    }
    return columns;
}

enum class Filter { kGrow, kShrink };

struct ThinCase {
    std::string name;
    Filter filter;
    double radius;
    Alphas before;
    Alphas after;
};

// Each case runs as given and transposed, so that both pass directions meet every window.
template <class P>
void ExpectThinning(const std::vector<ThinCase>& cases) {
    for (const ThinCase& c : cases) {
        for (const bool transposed : {false, true}) {
            SCOPED_TRACE(c.name + (transposed ? ", transposed" : ""));
            ThinScene<P> scene(transposed ? Transposed(c.before) : c.before);
            const HostError error =
                c.filter == Filter::kGrow ? scene.Grow(c.radius) : scene.Shrink(c.radius);
            ASSERT_EQ(error, kHostErrorNone);
            EXPECT_EQ(scene.Matte(), transposed ? Transposed(c.after) : c.after);
            EXPECT_TRUE(scene.ColoursUntouched());
            EXPECT_EQ(scene.progress().base, 7 + 2 * 11);
        }
    }
}

TEST(ThinMatte, WindowsAt16Bits) {
    constexpr int32_t F = 32767;
    constexpr int32_t H = 16384;
    ExpectThinning<Pixel16>({
        // The extra pixel at position 0 takes part: (1 − 0.5)·0 + 0.5·32767 + 0.5.
        {"grow 0.5", Filter::kGrow, 0.5, {{F, 0, 0}}, {{F, H, 0}}},
        {"grow 0.5, mirrored", Filter::kGrow, 0.5, {{0, 0, F}}, {{0, H, F}}},
        {"shrink 0.5", Filter::kShrink, 0.5, {{0, F, F}}, {{0, H, F}}},
        // The minimum starts from 32767, so the host's full 32768 comes out as 32767.
        {"shrink a full region",
         Filter::kShrink,
         1.0,
         {{32768, 32768, 32768}, {32768, 32768, 32768}},
         {{F, F, F}, {F, F, F}}},
        {"grow keeps 32768", Filter::kGrow, 1.0, {{32768, 0, 0}}, {{32768, 32768, 0}}},
        // Both passes: the window's square, its fractional rim and the rim's corners.
        {"grow a single pixel by 1.5",
         Filter::kGrow,
         1.5,
         {{0, 0, 0, 0, 0, 0, 0},
          {0, 0, 0, 0, 0, 0, 0},
          {0, 0, 0, 0, 0, 0, 0},
          {0, 0, 0, F, 0, 0, 0},
          {0, 0, 0, 0, 0, 0, 0},
          {0, 0, 0, 0, 0, 0, 0},
          {0, 0, 0, 0, 0, 0, 0}},
         {{0, 0, 0, 0, 0, 0, 0},
          {0, 8192, H, H, H, 8192, 0},
          {0, H, F, F, F, H, 0},
          {0, H, F, F, F, H, 0},
          {0, H, F, F, F, H, 0},
          {0, 8192, H, H, H, 8192, 0},
          {0, 0, 0, 0, 0, 0, 0}}},
    });
}

TEST(ThinMatte, WholeNumberWindowsAt8Bits) {
    ExpectThinning<Pixel8>({
        {"radius 2 removes a one-pixel line",
         Filter::kShrink,
         2.0,
         {{0, 0, 255, 0, 0, 0}, {0, 0, 255, 0, 0, 0}, {0, 0, 255, 0, 0, 0}},
         {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},
        {"radius 2 leaves the middle of a five-pixel line",
         Filter::kShrink,
         2.0,
         {{0, 255, 255, 255, 255, 255, 0}},
         {{0, 0, 0, 255, 0, 0, 0}}},
        {"the window stops at the edge",
         Filter::kGrow,
         2.0,
         {{0, 0, 0, 90, 0, 0, 40}},
         {{0, 90, 90, 90, 90, 90, 40}}},
        {"the window's fraction stops at the edge",
         Filter::kShrink,
         1.25,
         {{100, 200, 200, 60}},
         {{100, 90, 60, 60}}},
    });
}

template <class P>
Alphas RandomMatte(int32_t width, int32_t height, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> alpha(0, PixelTraits<P>::kFull);
    Alphas rows(static_cast<size_t>(height), std::vector<int32_t>(static_cast<size_t>(width)));
    for (auto& row : rows) {
        for (int32_t& a : row) a = alpha(random);
    }
    return rows;
}

// The windows worked pixel by pixel: the extreme over the clipped window of half-width k, then
// (1 − f)·m + f·m′ + 0.5 with the extreme m′ of the one-pixel-wider window, vertically and
// then horizontally. The passes walk rows in blocks of 256 columns; worlds wider than a block
// and windows wider than the world must come out as the rule says.
template <class P>
Alphas ThinnedByTheRule(const Alphas& matte, Filter filter, double radius) {
    const auto k = static_cast<int32_t>(radius);
    const double f = radius - std::floor(radius);
    const auto extreme = [&](int32_t a, int32_t b) {
        return filter == Filter::kGrow ? std::max(a, b) : std::min(a, b);
    };
    const auto pass = [&](const Alphas& from, bool vertical) {
        Alphas to = from;
        const auto count = static_cast<int32_t>(vertical ? from.size() : from[0].size());
        for (size_t y = 0; y < from.size(); ++y) {
            for (size_t x = 0; x < from[0].size(); ++x) {
                const auto p = static_cast<int32_t>(vertical ? y : x);
                const auto at = [&](int32_t i) {
                    return vertical ? from[static_cast<size_t>(i)][x]
                                    : from[y][static_cast<size_t>(i)];
                };
                int32_t m = filter == Filter::kGrow ? 0 : PixelTraits<P>::kFull;
                for (int32_t i = std::max(0, p - k); i <= std::min(p + k, count - 1); ++i) {
                    m = extreme(m, at(i));
                }
                int32_t wider = m;
                if (p - k - 1 >= 0) wider = extreme(wider, at(p - k - 1));
                if (p + k + 1 < count) wider = extreme(wider, at(p + k + 1));
                to[y][x] = f > 0.0 ? static_cast<int32_t>((1.0 - f) * m + f * wider + 0.5) : m;
            }
        }
        return to;
    };
    return pass(pass(matte, true), false);
}

TEST(ThinMatte, MatchesTheWindowRuleAcrossBlocks) {
    struct Case {
        Filter filter;
        double radius;
        int32_t width;
        int32_t height;
    };
    const Case cases[] = {{Filter::kShrink, 2.0, 600, 9},  {Filter::kGrow, 1.7, 300, 30},
                          {Filter::kShrink, 0.5, 257, 4},  {Filter::kGrow, 3.25, 513, 12},
                          {Filter::kShrink, 40.5, 300, 5}, {Filter::kGrow, 300.0, 280, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.filter == Filter::kGrow ? "grow " : "shrink ") +
                     std::to_string(c.radius) + ", " + std::to_string(c.width) + " x " +
                     std::to_string(c.height));
        const auto check = [&](auto depth) {
            using P = decltype(depth);
            const Alphas matte = RandomMatte<P>(c.width, c.height, 41);
            ThinScene<P> scene(matte);
            ASSERT_EQ(c.filter == Filter::kGrow ? scene.Grow(c.radius) : scene.Shrink(c.radius),
                      kHostErrorNone);
            EXPECT_EQ(scene.Matte(), ThinnedByTheRule<P>(matte, c.filter, c.radius));
            EXPECT_TRUE(scene.ColoursUntouched());
        };
        check(Pixel8{});
        check(Pixel16{});
    }
}

// The sign only chooses the extreme: growing by 3 is shrinking the inverted matte by 3, and
// growing never lowers a pixel while shrinking never raises one.
TEST(ThinMatte, SignChoosesTheExtreme) {
    using P = Pixel8;
    const Alphas matte = RandomMatte<P>(13, 11, 5);
    Alphas inverted = matte;
    for (auto& row : inverted) {
        for (int32_t& a : row) a = 255 - a;
    }
    ThinScene<P> grown(matte);
    ThinScene<P> shrunk_inverse(inverted);
    ASSERT_EQ(grown.Thin(-3.0), kHostErrorNone);
    ASSERT_EQ(shrunk_inverse.Thin(3.0), kHostErrorNone);
    Alphas expected = shrunk_inverse.Matte();
    for (auto& row : expected) {
        for (int32_t& a : row) a = 255 - a;
    }
    EXPECT_EQ(grown.Matte(), expected);

    for (const double value : {1.7, -1.7}) {
        ThinScene<P> scene(matte);
        ASSERT_EQ(scene.Thin(value), kHostErrorNone);
        const Alphas after = scene.Matte();
        for (size_t y = 0; y < matte.size(); ++y) {
            for (size_t x = 0; x < matte[y].size(); ++x) {
                if (value < 0) {
                    EXPECT_GE(after[y][x], matte[y][x]) << x << ", " << y;
                } else {
                    EXPECT_LE(after[y][x], matte[y][x]) << x << ", " << y;
                }
            }
        }
    }
}

TEST(ThinMatte, NothingToDoCallsNothing) {
    using P = Pixel16;
    const Alphas matte = RandomMatte<P>(5, 4, 9);
    struct Case {
        std::string name;
        HostError (ThinScene<P>::*call)(double);
        double value;
    };
    const Case cases[] = {
        {"thin 0", &ThinScene<P>::Thin, 0.0},
        {"thin NaN", &ThinScene<P>::Thin, std::numeric_limits<double>::quiet_NaN()},
        {"grow 0", &ThinScene<P>::Grow, 0.0},
        {"grow negative", &ThinScene<P>::Grow, -2.0},
        {"shrink negative", &ThinScene<P>::Shrink, -0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThinScene<P> scene(matte);
        EXPECT_EQ((scene.*c.call)(c.value), kHostErrorNone);
        EXPECT_EQ(scene.host().CallCount(), 0);
        EXPECT_EQ(scene.progress().base, 7);
        EXPECT_EQ(scene.Matte(), matte);
    }
}

// A failed vertical pass writes only the scratch, so the matte is unchanged and the
// horizontal pass is skipped; the progress moves by two increments either way.
TEST(ThinMatte, FailedPassesAreReturned) {
    using P = Pixel16;
    const Alphas matte = RandomMatte<P>(6, 5, 3);
    for (const int64_t failing : {1, 2}) {
        SCOPED_TRACE(failing == 1 ? "vertical pass" : "horizontal pass");
        ThinScene<P> scene(matte);
        scene.host().FailNthCall(Operation::kIterate16, failing, 81);
        EXPECT_EQ(scene.Thin(2.5), 81);
        EXPECT_EQ(scene.host().CallCount(Operation::kIterate16), failing);
        EXPECT_EQ(scene.progress().base, 7 + 2 * 11);
        if (failing == 1) {
            EXPECT_EQ(scene.Matte(), matte);
        }
    }
}

}  // namespace
}  // namespace halvex
