// "Edge Threshold" on the alphas of its tables at both depths, the levels that skip it, and
// the progress it moves whether or not the iteration succeeds.
#include "refine/threshold_matte.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/pixel_traits.h"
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

constexpr double kSteepness8 = 0.1;
constexpr double kSteepness16 = 25.5 / 32767;

// One row holding the given alphas, each pixel with its own colour.
template <class P>
class ThresholdScene {
public:
    static constexpr Depth kDepth = PixelTraits<P>::kDeep ? Depth::k16 : Depth::k8;
    using Channel = typename PixelTraits<P>::Channel;

    explicit ThresholdScene(const std::vector<int32_t>& alphas)
        : matte_(host_.MakeWorld(static_cast<int32_t>(alphas.size()), 2, kDepth)) {
        for (int32_t y = 0; y < matte_.height(); ++y) {
            for (int32_t x = 0; x < matte_.width(); ++x) {
                matte_.At<P>(x, y) = P{static_cast<Channel>(alphas[static_cast<size_t>(x)]),
                                       static_cast<Channel>(x + 1), static_cast<Channel>(y + 2),
                                       static_cast<Channel>(x + y + 3)};
            }
        }
    }

    HostError Threshold(int32_t level, double steepness) {
        return ThresholdMatte(&call_.in, progress_, matte_.get(), level, steepness);
    }

    std::vector<int32_t> Alphas(int32_t y = 0) const {
        std::vector<int32_t> alphas;
        for (int32_t x = 0; x < matte_.width(); ++x) alphas.push_back(matte_.At<P>(x, y).alpha);
        return alphas;
    }

    bool ColoursUntouched() const {
        for (int32_t y = 0; y < matte_.height(); ++y) {
            for (int32_t x = 0; x < matte_.width(); ++x) {
                const P& p = matte_.At<P>(x, y);
                if (p.red != x + 1 || p.green != y + 2 || p.blue != x + y + 3) return false;
            }
        }
        return true;
    }

    Host& host() { return host_; }
    const ProgressRecord& progress() const { return progress_; }

private:
    Host host_{{.threads = 4}};
    CallRecords call_{host_, {}};
    OwnedWorld matte_;
    ProgressRecord progress_{40, 400, 25};
};

struct Table {
    std::string name;
    int32_t level;
    std::vector<std::pair<int32_t, int32_t>> before_after;
};

template <class P>
void ExpectTable(const Table& table, double steepness) {
    SCOPED_TRACE(table.name);
    std::vector<int32_t> before, after;
    for (const auto& [b, a] : table.before_after) {
        before.push_back(b);
        after.push_back(a);
    }
    ThresholdScene<P> scene(before);
    ASSERT_EQ(scene.Threshold(table.level, steepness), kHostErrorNone);
    EXPECT_EQ(scene.Alphas(0), after);
    EXPECT_EQ(scene.Alphas(1), after);
    EXPECT_TRUE(scene.ColoursUntouched());
    EXPECT_EQ(scene.progress().base, 40 + 25);
}

TEST(ThresholdMatte, TablesAt8Bits) {
    const Table tables[] = {
        {"Edge Threshold 0.5",
         127,
         {{255, 255},
          {254, 254},
          {200, 200},
          {150, 136},
          {128, 67},
          {127, 64},
          {100, 6},
          {50, 0},
          {0, 0}}},
        {"Edge Threshold 0.25", 63, {{200, 200}, {100, 98}, {64, 34}, {63, 32}}},
        {"Edge Threshold 1", 255, {{255, 255}, {254, 121}}},
    };
    for (const Table& table : tables) ExpectTable<Pixel8>(table, kSteepness8);
}

TEST(ThresholdMatte, TableAt16Bits) {
    ExpectTable<Pixel16>(
        {"Edge Threshold 0.5", 16383, {{32768, 32768}, {32767, 32767}, {16383, 8192}, {0, 0}}},
        kSteepness16);
}

// At the highest level every alpha below full ends at no more than half itself, rounded.
TEST(ThresholdMatte, HighestLevelAtMostHalves) {
    std::vector<int32_t> alphas;
    for (int32_t a = 0; a < 255; ++a) alphas.push_back(a);
    ThresholdScene<Pixel8> scene(alphas);
    ASSERT_EQ(scene.Threshold(255, kSteepness8), kHostErrorNone);
    const std::vector<int32_t> after = scene.Alphas();
    for (int32_t a = 0; a < 255; ++a) EXPECT_LE(after[static_cast<size_t>(a)], (a + 1) / 2) << a;
}

TEST(ThresholdMatte, LevelsOutsideTheScaleDoNothing) {
    struct Case {
        std::string name;
        bool deep;
        int32_t level;
    };
    const Case cases[] = {
        {"8-bit, Edge Threshold 0", false, 0},
        {"8-bit, above full", false, 256},
        {"16-bit, Edge Threshold 0", true, 0},
        {"16-bit, above full", true, 32768},
        {"negative", true, -5},
    };
    const std::vector<int32_t> alphas{0, 100, 20000, 32768};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto check = [&](auto scene) {
            EXPECT_EQ(scene.Threshold(c.level, 0.5), kHostErrorNone);
            EXPECT_EQ(scene.host().CallCount(), 0);
            EXPECT_EQ(scene.progress().base, 40);
            return scene.Alphas();
        };
        if (c.deep) {
            EXPECT_EQ(check(ThresholdScene<Pixel16>(alphas)), alphas);
        } else {
            EXPECT_EQ(check(ThresholdScene<Pixel8>({0, 100, 200, 255})),
                      (std::vector<int32_t>{0, 100, 200, 255}));
        }
    }
}

TEST(ThresholdMatte, FailedIterationStillMovesTheProgress) {
    ThresholdScene<Pixel16> scene({100, 200});
    scene.host().FailNthCall(Operation::kIterate16, 1, 71);
    EXPECT_EQ(scene.Threshold(16383, kSteepness16), 71);
    EXPECT_EQ(scene.progress().base, 40 + 25);
}

}  // namespace
}  // namespace halvex
