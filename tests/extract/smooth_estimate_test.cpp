// Smoothing of the estimates: the worked three-pixel row, the reach of the kernel for the
// radii the render uses, uniform estimates at the border, wide worlds against the rule worked
// pixel by pixel, and every failure path of the host calls with the kernel memory given back.
#include "extract/smooth_estimate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/pixel_traits.h"
#include "halvex/runtime/call_records.h"
#include "halvex/runtime/faults.h"
#include "halvex/runtime/host.h"
#include "passes/kernel_pass.h"

namespace halvex {
namespace {

using runtime::CallRecords;
using runtime::Depth;
using runtime::Host;
using runtime::Operation;
using runtime::OwnedWorld;

template <class P>
P Uniform(int32_t value) {
    const auto v = static_cast<typename PixelTraits<P>::Channel>(value);
    return P{v, v, v, v};
}

template <class P>
bool SamePixel(const P& a, const P& b) {
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

template <class P>
class SmoothKernel : public ::testing::Test {};
using Depths = ::testing::Types<Pixel8, Pixel16>;
TYPED_TEST_SUITE(SmoothKernel, Depths);

// Weights 1, 2, 1 on the row 0, 0, 90: the window loses its outside part at both ends and the
// means are truncated, 22.5 to 22.
TYPED_TEST(SmoothKernel, WorkedRowOfThreePixels) {
    using P = TypeParam;
    const std::array<uint32_t, 3> weights{1, 2, 1};
    SmoothRecord record{1, 3, 0, weights.data(), 3};
    std::array<P, 3> row{Uniform<P>(0), Uniform<P>(0), Uniform<P>(90)};
    std::array<P, 3> result{Uniform<P>(7), Uniform<P>(7), Uniform<P>(7)};
    EXPECT_EQ((KernelRow<P, PassDirection::kHorizontal, KernelChannels::kAll>(
                  record, 0, 0, row.data(), result.data())),
              kHostErrorNone);
    const std::array<int32_t, 3> expected{0, 22, 60};
    for (size_t x = 0; x < 3; ++x) {
        EXPECT_TRUE(SamePixel(result[x], Uniform<P>(expected[x]))) << "position " << x;
    }
}

template <class P>
class BlurScene {
public:
    static constexpr Depth kDepth = PixelTraits<P>::kDeep ? Depth::k16 : Depth::k8;

    BlurScene(int32_t width, int32_t height)
        : estimate_(host_.MakeWorld(width, height, kDepth)),
          scratch_(host_.MakeWorld(width, height, kDepth)) {}

    template <class F>
    void Paint(F color_at) {
        for (int32_t y = 0; y < estimate_.height(); ++y) {
            for (int32_t x = 0; x < estimate_.width(); ++x) estimate_.At<P>(x, y) = color_at(x, y);
        }
    }

    HostError Smooth(double radius) {
        return SmoothEstimate(&call_.in, progress_, scratch_.get(), estimate_.get(), radius);
    }

    // The host's weights for the radius, as the passes get them.
    std::vector<uint32_t> Kernel(double radius) {
        const auto r = static_cast<int32_t>(std::ceil(radius));
        std::vector<uint32_t> weights(static_cast<size_t>(2 * r + 1));
        int32_t diameter = 2 * r + 1;
        EXPECT_EQ(call_.in.utils->gaussian_kernel(call_.in.effect_ref, radius, 3, 1.0, &diameter,
                                                  weights.data()),
                  kHostErrorNone);
        return weights;
    }

    const P& At(int32_t x, int32_t y) const { return estimate_.At<P>(x, y); }
    int32_t width() const { return estimate_.width(); }
    int32_t height() const { return estimate_.height(); }
    Host& host() { return host_; }
    ProgressRecord& progress() { return progress_; }

private:
    Host host_{{.threads = 4}};
    CallRecords call_{host_, {}};
    OwnedWorld estimate_, scratch_;
    ProgressRecord progress_{10, 500, 20};
};

TYPED_TEST(SmoothKernel, UniformEstimateStaysUniformUpToTheBorder) {
    using P = TypeParam;
    constexpr int32_t kFull = PixelTraits<P>::kFull;
    using Channel = typename PixelTraits<P>::Channel;
    const P color{static_cast<Channel>(kFull), static_cast<Channel>(kFull / 3),
                  static_cast<Channel>(kFull / 7), 1};
    for (const double radius : {1.0, 1.5, 3.0, 6.5}) {
        SCOPED_TRACE(radius);
        BlurScene<P> scene(11, 9);
        scene.Paint([&](int32_t, int32_t) { return color; });
        ASSERT_EQ(scene.Smooth(radius), kHostErrorNone);
        for (int32_t y = 0; y < scene.height(); ++y) {
            for (int32_t x = 0; x < scene.width(); ++x) {
                EXPECT_TRUE(SamePixel(scene.At(x, y), color)) << x << ", " << y;
            }
        }
    }
}

// A step between columns (or rows) k − 1 and k reaches exactly r = ceil(radius) pixels to
// either side: k − r … k + r − 1 change, everything else keeps its value. Every channel,
// alpha included, is smoothed alike.
TEST(SmoothEstimate, StepReachesTheKernelRadius) {
    using P = Pixel16;
    constexpr int32_t kStep = 12;
    const P low{0, 0, 0, 0};
    const P high{32768, 32767, 20000, 10000};
    struct Case {
        double radius;
        int32_t r;
    };
    // Full resolution, and the radius at half and at a quarter resolution.
    const Case cases[] = {{3.0, 3}, {1.5, 2}, {1.0, 1}};
    for (const bool vertical_step : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(vertical_step ? "between rows, " : "between columns, ") +
                         "radius " + std::to_string(c.radius));
            BlurScene<P> scene(vertical_step ? 9 : 24, vertical_step ? 24 : 9);
            scene.Paint(
                [&](int32_t x, int32_t y) { return (vertical_step ? y : x) < kStep ? low : high; });
            ASSERT_EQ(scene.Smooth(c.radius), kHostErrorNone);
            for (int32_t y = 0; y < scene.height(); ++y) {
                for (int32_t x = 0; x < scene.width(); ++x) {
                    const int32_t p = vertical_step ? y : x;
                    const P& result = scene.At(x, y);
                    if (p < kStep - c.r || p >= kStep + c.r) {
                        EXPECT_TRUE(SamePixel(result, p < kStep ? low : high)) << x << ", " << y;
                    } else if (p == kStep - c.r) {
                        EXPECT_GT(result.alpha, 0) << x << ", " << y;
                        EXPECT_GT(result.red, 0);
                        EXPECT_GT(result.green, 0);
                        EXPECT_GT(result.blue, 0);
                    } else if (p == kStep + c.r - 1) {
                        EXPECT_LT(result.alpha, high.alpha) << x << ", " << y;
                        EXPECT_LT(result.red, high.red);
                        EXPECT_LT(result.green, high.green);
                        EXPECT_LT(result.blue, high.blue);
                    }
                }
            }
        }
    }
}

// The weighted mean over each pixel's clipped window, horizontally and then vertically,
// worked out pixel by pixel with a hardware division. The passes walk rows in blocks of 256
// columns and share one divisor among the columns whose windows are clipped alike; worlds
// wider than a block, radii whose windows cross the ends, and windows wider than the whole
// world must all come out as the rule says.
template <class P>
std::vector<P> BlurredByTheRule(const std::vector<P>& image, int32_t width, int32_t height,
                                const std::vector<uint32_t>& weights) {
    using Channel = typename PixelTraits<P>::Channel;
    const int32_t r = static_cast<int32_t>(weights.size() / 2);
    const auto pass = [&](const std::vector<P>& from, bool horizontal) {
        std::vector<P> to(from.size());
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const int32_t p = horizontal ? x : y;
                const int32_t count = horizontal ? width : height;
                uint32_t sums[4] = {};
                uint32_t weight_sum = 0;
                for (int32_t i = std::max(0, p - r); i <= std::min(p + r, count - 1); ++i) {
                    const P& c =
                        from[static_cast<size_t>(horizontal ? y * width + i : i * width + x)];
                    const uint32_t w = weights[static_cast<size_t>(i - p + r)];
                    sums[0] += c.alpha * w;
                    sums[1] += c.red * w;
                    sums[2] += c.green * w;
                    sums[3] += c.blue * w;
                    weight_sum += w;
                }
                to[static_cast<size_t>(y * width + x)] =
                    P{static_cast<Channel>(sums[0] / weight_sum),
                      static_cast<Channel>(sums[1] / weight_sum),
                      static_cast<Channel>(sums[2] / weight_sum),
                      static_cast<Channel>(sums[3] / weight_sum)};
            }
        }
        return to;
    };
    return pass(pass(image, true), false);
}

TYPED_TEST(SmoothKernel, MatchesTheWindowRuleAcrossBlocks) {
    using P = TypeParam;
    using Channel = typename PixelTraits<P>::Channel;
    std::mt19937 random(3);
    std::uniform_int_distribution<int32_t> channel(
        0, PixelTraits<P>::kFull + (PixelTraits<P>::kDeep ? 1 : 0));
    struct Case {
        int32_t width;
        int32_t height;
        double radius;
    };
    // The tall worlds are blurred in bands of rows: bands of 15 rows and a last one of 20, of 32
    // rows, and at radius 7 bands barely longer than the 4r + 1 rows they need.
    const Case cases[] = {{600, 9, 3.0},   {257, 12, 6.5}, {300, 5, 40.0}, {7, 300, 1.5},
                          {513, 3, 300.0}, {40, 500, 3.0}, {9, 1100, 1.5}, {33, 1030, 7.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", radius " +
                     std::to_string(c.radius));
        BlurScene<P> scene(c.width, c.height);
        std::vector<P> image(static_cast<size_t>(c.width) * c.height);
        for (P& pixel : image) {
            pixel = P{static_cast<Channel>(channel(random)), static_cast<Channel>(channel(random)),
                      static_cast<Channel>(channel(random)), static_cast<Channel>(channel(random))};
        }
        scene.Paint(
            [&](int32_t x, int32_t y) { return image[static_cast<size_t>(y * c.width + x)]; });
        const std::vector<uint32_t> weights = scene.Kernel(c.radius);
        ASSERT_EQ(scene.Smooth(c.radius), kHostErrorNone);
        const std::vector<P> expected = BlurredByTheRule(image, c.width, c.height, weights);
        int32_t wrong = 0;
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                if (!SamePixel(scene.At(x, y), expected[static_cast<size_t>(y * c.width + x)])) {
                    if (++wrong <= 5) ADD_FAILURE() << "pixel " << x << ", " << y;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Each failing host call: what comes back, whether the estimate was rewritten, how far the
// progress moved, and that the kernel's memory is given back whatever failed. A failed
// iteration here does none of its work, so only passes that ran rewrite anything.
TEST(SmoothEstimate, EveryFailureReturnsTheFirstErrorAndReleasesTheKernel) {
    using P = Pixel16;
    struct Fault {
        Operation operation;
        int64_t n;
        HostError code;
    };
    struct Case {
        std::string name;
        std::vector<Fault> faults;
        HostError expected;
        bool estimate_rewritten;
        int32_t increments;
        int64_t iterations;
    };
    const Case cases[] = {
        {"no kernel memory", {{Operation::kNewHandle, 1, 77}}, kHostErrorOutOfMemory, false, 0, 0},
        {"kernel service", {{Operation::kGaussianKernel, 1, 31}}, 31, false, 2, 0},
        {"horizontal pass", {{Operation::kIterate16, 1, 32}}, 32, false, 2, 1},
        {"vertical pass", {{Operation::kIterate16, 2, 33}}, 33, false, 2, 2},
        {"unlock", {{Operation::kUnlockHandle, 1, 34}}, 34, true, 2, 2},
        {"dispose", {{Operation::kDisposeHandle, 1, 35}}, 35, true, 2, 2},
        {"kernel, then unlock and dispose",
         {{Operation::kGaussianKernel, 1, 36},
          {Operation::kUnlockHandle, 1, 37},
          {Operation::kDisposeHandle, 1, 38}},
         36,
         false,
         2,
         0},
        {"horizontal pass, then dispose",
         {{Operation::kIterate16, 1, 39}, {Operation::kDisposeHandle, 1, 40}},
         39,
         false,
         2,
         1},
    };
    const auto original = [](int32_t x, int32_t y) {
        return (x + y) % 3 == 0 ? P{32767, 32767, 0, 900} : P{0, 1000, 32768, 0};
    };
    // The tall world is blurred in bands of rows, in two host iterations all the same.
    for (const int32_t height : {6, 450}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + ", height " + std::to_string(height));
            BlurScene<P> scene(8, height);
            scene.Paint(original);
            for (const Fault& f : c.faults) scene.host().FailNthCall(f.operation, f.n, f.code);
            EXPECT_EQ(scene.Smooth(3.0), c.expected);
            EXPECT_EQ(scene.progress().base, 10 + c.increments * 20);
            EXPECT_EQ(scene.host().CallCount(Operation::kIterate16), c.iterations);
            bool unchanged = true;
            for (int32_t y = 0; y < scene.height(); ++y) {
                for (int32_t x = 0; x < scene.width(); ++x) {
                    unchanged = unchanged && SamePixel(scene.At(x, y), original(x, y));
                }
            }
            EXPECT_EQ(unchanged, !c.estimate_rewritten);
            // A handle whose unlock or dispose the host refused is the host's to keep; every
            // other path must hand it back.
            const runtime::Accounting held = scene.host().accounting();
            EXPECT_EQ(scene.host().CallCount(Operation::kNewHandle), 1);
            if (c.expected == kHostErrorOutOfMemory) {
                EXPECT_EQ(scene.host().CallCount(Operation::kUnlockHandle), 0);
            } else {
                EXPECT_EQ(scene.host().CallCount(Operation::kUnlockHandle), 1);
                EXPECT_EQ(scene.host().CallCount(Operation::kDisposeHandle), 1);
            }
            if (c.faults.back().operation != Operation::kDisposeHandle &&
                c.faults.back().operation != Operation::kUnlockHandle) {
                EXPECT_TRUE(held.EffectHoldsNothing());
            }
        }
    }
}

}  // namespace
}  // namespace halvex
