// The alpha from estimates smoothed as it goes against the two steps it stands for, smoothing
// both estimates in place and then extracting the alpha: the same bytes for every layout of
// uncertain pixels that the bands and blocks have to get right, at both depths and for the radii
// the render uses; the estimates only read; and every host call that can fail.
#include "extract/smoothed_alpha.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/pixel_traits.h"
#include "extract/extract_alpha.h"
#include "extract/smooth_estimate.h"
#include "halvex/runtime/call_records.h"
#include "halvex/runtime/faults.h"
#include "halvex/runtime/host.h"
#include "support/pixels.h"

namespace halvex {
namespace {

using runtime::CallRecords;
using runtime::Depth;
using runtime::Host;
using runtime::Operation;
using runtime::OwnedWorld;
using test::SamePixels;

enum class Mark { kForeground, kBackground, kBoth, kUncertain };
using MarkAt = std::function<bool(int32_t x, int32_t y)>;  // whether (x, y) is uncertain

// A frame whose estimates, source and certain marks are noise, so that every blurred channel and
// every rule of the alpha matters, with the uncertain pixels where the case puts them.
template <class P>
class AlphaFrame {
public:
    static constexpr Depth kDepth = PixelTraits<P>::kDeep ? Depth::k16 : Depth::k8;
    using Channel = typename PixelTraits<P>::Channel;

    AlphaFrame(int32_t width, int32_t height, const MarkAt& uncertain, int32_t threads = 3)
        : host_({.threads = threads}),
          source_(MakeWorld(width, height)),
          map_(MakeWorld(width, height)),
          foreground_(MakeWorld(width, height)),
          background_(MakeWorld(width, height)),
          output_(MakeWorld(width, height)),
          scratch_(MakeWorld(width, height)) {
        std::mt19937 random(static_cast<uint32_t>(width * 7919 + height));
        // Up to 32768, the host's full scale, in 16-bit worlds.
        std::uniform_int_distribution<int32_t> level(
            0, PixelTraits<P>::kFull + (PixelTraits<P>::kDeep ? 1 : 0));
        const auto noise = [&] {
            return P{static_cast<Channel>(level(random)), static_cast<Channel>(level(random)),
                     static_cast<Channel>(level(random)), static_cast<Channel>(level(random))};
        };
        const auto full = static_cast<Channel>(PixelTraits<P>::kFull);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                source_.At<P>(x, y) = noise();
                foreground_.At<P>(x, y) = noise();
                background_.At<P>(x, y) = noise();
                output_.At<P>(x, y) = kScratch;
                const Mark mark =
                    uncertain(x, y) ? Mark::kUncertain : static_cast<Mark>(random() % 3);
                const bool red = mark == Mark::kForeground || mark == Mark::kBoth;
                const bool green = mark == Mark::kBackground || mark == Mark::kBoth;
                map_.At<P>(x, y) = P{0, red ? full : Channel{0}, green ? full : Channel{0}, 0};
            }
        }
    }

    // The two steps: both estimates smoothed in place through the scratch world, then the alpha.
    HostError SmoothThenExtract(double radius) {
        HostError error =
            SmoothEstimate(&call_.in, progress_, scratch_.get(), foreground_.get(), radius);
        if (error == kHostErrorNone) {
            error = SmoothEstimate(&call_.in, progress_, scratch_.get(), background_.get(), radius);
        }
        if (error == kHostErrorNone) {
            error = ExtractAlpha(&call_.in, progress_, source_.get(), output_.get(), map_.get(),
                                 foreground_.get(), background_.get());
        }
        return error;
    }

    // With free cells, as the render hands over its distance buffer, or without.
    HostError SmoothAndExtract(double radius, bool with_free_cells = true) {
        free_cells_.assign(static_cast<size_t>(output_.width()) * output_.height(), 0xDEADBEEF);
        return SmoothAndExtractAlpha(&call_.in, progress_, source_.get(), output_.get(), map_.get(),
                                     foreground_.get(), background_.get(), radius,
                                     with_free_cells ? free_cells_.data() : nullptr);
    }

    Host& host() { return host_; }
    const ProgressRecord& progress() const { return progress_; }
    const OwnedWorld& output() const { return output_; }
    const OwnedWorld& foreground() const { return foreground_; }
    const OwnedWorld& background() const { return background_; }

    // A copy of the frame's estimates, for telling whether they were rewritten.
    OwnedWorld Copy(const OwnedWorld& world) {
        OwnedWorld copy = MakeWorld(world.width(), world.height());
        for (int32_t y = 0; y < world.height(); ++y) {
            for (int32_t x = 0; x < world.width(); ++x) copy.At<P>(x, y) = world.At<P>(x, y);
        }
        return copy;
    }

    bool OutputUntouched() const {
        for (int32_t y = 0; y < output_.height(); ++y) {
            for (int32_t x = 0; x < output_.width(); ++x) {
                const P& o = output_.At<P>(x, y);
                if (o.alpha != kScratch.alpha || o.red != kScratch.red ||
                    o.green != kScratch.green || o.blue != kScratch.blue) {
                    return false;
                }
            }
        }
        return true;
    }

    static constexpr P kScratch{11, 22, 33, 44};
    static constexpr ProgressRecord kProgress{10, 900, 20};

private:
    OwnedWorld MakeWorld(int32_t width, int32_t height) {
        return host_.MakeWorld(width, height, kDepth);
    }

    Host host_;
    CallRecords call_{host_, {}};
    OwnedWorld source_, map_, foreground_, background_, output_, scratch_;
    std::vector<uint32_t> free_cells_;
    ProgressRecord progress_ = kProgress;
};

template <class P>
class SmoothedAlpha : public ::testing::Test {};
using Depths = ::testing::Types<Pixel8, Pixel16>;
TYPED_TEST_SUITE(SmoothedAlpha, Depths);

struct Layout {
    std::string name;
    int32_t width;
    int32_t height;
    MarkAt uncertain;
};

bool Nowhere(int32_t, int32_t) { return false; }

// Frames of 200 rows are cut into bands of 6 rows (the last of 8), frames of 1100 rows into
// bands of 32 (the last of 44). The rings of bands of 32 rows fit in the free cells of their
// rows, whole rows wide; those of shorter bands, or without free cells, are kept in blocks of
// up to 256 columns.
std::vector<Layout> Layouts() {
    return {
        {"no uncertain pixel", 40, 200, Nowhere},
        {"every pixel uncertain", 70, 200, [](int32_t, int32_t) { return true; }},
        {"one uncertain pixel", 40, 200, [](int32_t x, int32_t y) { return x == 17 && y == 100; }},
        {"one uncertain pixel at a band's last row", 40, 200,
         [](int32_t x, int32_t y) { return x == 3 && y == 11; }},
        {"runs across a band edge", 40, 200,
         [](int32_t x, int32_t y) { return y >= 10 && y <= 13 && x >= 5 && x < 30; }},
        {"runs along every border", 37, 200,
         [](int32_t x, int32_t y) { return x < 2 || x >= 35 || y == 0 || y >= 198; }},
        {"a corner pixel in each corner", 37, 200,
         [](int32_t x, int32_t y) { return (x == 0 || x == 36) && (y == 0 || y == 199); }},
        {"short runs with gaps of 1 to 12 columns", 120, 200,
         [](int32_t x, int32_t y) { return y % 9 == 4 && x % 13 < 1 + (y / 9) % 12; }},
        {"speckle", 90, 200, [](int32_t x, int32_t y) { return (x * 37 + y * 101) % 11 == 0; }},
        {"a ring across blocks of columns", 600, 200,
         [](int32_t x, int32_t y) {
             const int32_t dx = x - 300;
             const int32_t dy = y - 100;
             const int32_t d = dx * dx + dy * dy;
             return d >= 70 * 70 && d < 95 * 95;
         }},
        {"runs that end and begin at a block's edge", 520, 200,
         [](int32_t x, int32_t y) { return y % 5 == 0 && (x == 255 || x == 256 || x == 511); }},
        {"tall, in bands of 32 rows", 23, 1100,
         [](int32_t x, int32_t y) { return (y % 32 < 2 || y % 32 == 31 || y > 1080) && x > 4; }},
        {"a ring, tall and wider than a block", 280, 1100,
         [](int32_t x, int32_t y) {
             const int32_t d = (x - 140) * (x - 140) + (y - 550) * (y - 550);
             return (d >= 100 * 100 && d < 130 * 130) || y == 0 || y == 1099;
         }},
        {"two rows, shorter than the kernel", 50, 2,
         [](int32_t x, int32_t y) { return (x + y) % 3 == 0; }},
        {"one row", 50, 1, [](int32_t x, int32_t) { return x % 4 != 0; }},
        {"one column", 1, 90, [](int32_t, int32_t y) { return y % 5 != 0; }},
        {"a single pixel", 1, 1, [](int32_t, int32_t) { return true; }},
    };
}

// Full resolution, half and a quarter: r = 3, 2 and 1.
constexpr double kRadii[] = {3.0, 1.5, 1.0};

TYPED_TEST(SmoothedAlpha, GivesTheBytesOfSmoothingThenExtracting) {
    using P = TypeParam;
    for (const Layout& layout : Layouts()) {
        for (const double radius : kRadii) {
            SCOPED_TRACE(layout.name + ", " + std::to_string(layout.width) + " x " +
                         std::to_string(layout.height) + ", radius " + std::to_string(radius));
            AlphaFrame<P> apart(layout.width, layout.height, layout.uncertain);
            ASSERT_EQ(apart.SmoothThenExtract(radius), kHostErrorNone);
            for (const bool with_free_cells : {true, false}) {
                SCOPED_TRACE(with_free_cells ? "with free cells" : "without free cells");
                AlphaFrame<P> together(layout.width, layout.height, layout.uncertain);
                const OwnedWorld foreground = together.Copy(together.foreground());
                const OwnedWorld background = together.Copy(together.background());
                ASSERT_EQ(together.SmoothAndExtract(radius, with_free_cells), kHostErrorNone);
                EXPECT_TRUE(SamePixels(together.output(), apart.output()));
                EXPECT_TRUE(SamePixels(together.foreground(), foreground)) << "only read";
                EXPECT_TRUE(SamePixels(together.background(), background));
                // The smoothing's four increments; the alpha moves nothing.
                EXPECT_EQ(together.progress().base, apart.progress().base);
                EXPECT_EQ(together.progress().base, AlphaFrame<P>::kProgress.base + 4 * 20);
            }
        }
    }
}

// The bands run on whichever threads the host has, in any order: the bytes are the same.
TEST(SmoothedAlpha, SameBytesOnAnyNumberOfThreads) {
    using P = Pixel16;
    const MarkAt ring = [](int32_t x, int32_t y) {
        const int32_t d = (x - 150) * (x - 150) + (y - 300) * (y - 300);
        return d >= 90 * 90 && d < 120 * 120;
    };
    AlphaFrame<P> one(300, 1100, ring, 1);
    ASSERT_EQ(one.SmoothAndExtract(3.0), kHostErrorNone);
    for (const int32_t threads : {2, 5, 16}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        AlphaFrame<P> many(300, 1100, ring, threads);
        ASSERT_EQ(many.SmoothAndExtract(3.0), kHostErrorNone);
        EXPECT_TRUE(SamePixels(many.output(), one.output()));
    }
}

// Each failing host call: what comes back, whether the output was written, how far the
// progress moved, and that the kernel's memory is given back whatever failed.
TEST(SmoothedAlpha, EveryFailureReturnsTheFirstErrorAndGivesTheMemoryBack) {
    using P = Pixel8;
    struct Case {
        std::string name;
        Operation operation;
        int64_t n;
        HostError expected;
        bool written;
        int32_t increments;
        int64_t iterations;
    };
    const Case cases[] = {
        {"no memory", Operation::kNewHandle, 1, kHostErrorOutOfMemory, false, 0, 0},
        {"kernel service", Operation::kGaussianKernel, 1, 31, false, 4, 0},
        {"region map's address", Operation::kPixelAddress8, 1, 32, false, 4, 0},
        {"foreground's address", Operation::kPixelAddress8, 2, 33, false, 4, 0},
        {"background's address", Operation::kPixelAddress8, 3, 34, false, 4, 0},
        {"iteration", Operation::kIterate8, 1, 35, false, 4, 1},
        {"unlock", Operation::kUnlockHandle, 1, 36, true, 4, 1},
        {"dispose", Operation::kDisposeHandle, 1, 37, true, 4, 1},
    };
    const MarkAt speckle = [](int32_t x, int32_t y) { return (x + 2 * y) % 5 == 0; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlphaFrame<P> frame(30, 200, speckle);
        frame.host().FailNthCall(c.operation, c.n, c.expected);
        EXPECT_EQ(frame.SmoothAndExtract(3.0), c.expected);
        EXPECT_EQ(!frame.OutputUntouched(), c.written);
        EXPECT_EQ(frame.progress().base, AlphaFrame<P>::kProgress.base + c.increments * 20);
        EXPECT_EQ(frame.host().CallCount(Operation::kIterate8), c.iterations);
        EXPECT_EQ(frame.host().CallCount(Operation::kNewHandle), 1);
        if (c.expected == kHostErrorOutOfMemory) {
            EXPECT_EQ(frame.host().CallCount(Operation::kUnlockHandle), 0);
        } else {
            EXPECT_EQ(frame.host().CallCount(Operation::kUnlockHandle), 1);
            EXPECT_EQ(frame.host().CallCount(Operation::kDisposeHandle), 1);
        }
        // A handle whose unlock or dispose the host refused is the host's to keep.
        if (c.operation != Operation::kUnlockHandle && c.operation != Operation::kDisposeHandle) {
            EXPECT_TRUE(frame.host().accounting().EffectHoldsNothing());
        }
    }
}

}  // namespace
}  // namespace halvex
