// The extracted image from the region map and the two estimates: the worked 8-bit pixel, the
// listed cases at both depths, and the host calls that can fail.
#include "extract/extract_alpha.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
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

// Runs ExtractAlpha on small images built from lists of cases and compares the output pixel by
// pixel. A scene lays its cases out row by row, fills the source, the map and both estimates from
// them, and reads the output back by the same index arithmetic. Expected values are either written
// out by hand or, for the noise, computed by a plain scalar statement of the rule. The failure
// test uses the same scene but makes one host call fail before extracting.
struct Color {
    int32_t red, green, blue;
};

// A case without marks is an uncertain pixel, whose alpha and colour come from the estimates; with
// a mark the source colour passes through. The name appears only in failure messages.
struct PixelCase {
    std::string name;
    bool foreground_mark;
    bool background_mark;
    int32_t source_alpha;
    Color source;
    Color foreground;
    Color background;
    int32_t expected_alpha;
    Color expected;
};

// All cases side by side in one image, several rows of them, so that every row pointer of the
// row function is exercised; rows of 4 pixels, or as many as asked for.
template <class P>
class AlphaScene {
public:
    static constexpr Depth kDepth = PixelTraits<P>::kDeep ? Depth::k16 : Depth::k8;
    using Channel = typename PixelTraits<P>::Channel;

    // The row count rounds up: 11 cases in 4 columns give (11 + 3) / 4 = 3 rows, and the twelfth
    // cell belongs to no case, so ExpectCases skips it.
    explicit AlphaScene(const std::vector<PixelCase>& cases, int32_t columns = 4)
        : cases_(cases),
          width_(columns),
          height_(static_cast<int32_t>((cases.size() + columns - 1) / columns)),
          source_(host_.MakeWorld(width_, height_, kDepth)),
          output_(host_.MakeWorld(width_, height_, kDepth)),
          map_(host_.MakeWorld(width_, height_, kDepth)),
          foreground_(host_.MakeWorld(width_, height_, kDepth)),
          background_(host_.MakeWorld(width_, height_, kDepth)) {
        // Prefilling the output is what lets OutputUntouched tell later whether anything was
        // written.
        for (int32_t y = 0; y < height_; ++y) {
            for (int32_t x = 0; x < width_; ++x) output_.At<P>(x, y) = kScratch;
        }
        for (size_t i = 0; i < cases.size(); ++i) {
            const PixelCase& c = cases[i];
            const int32_t x = static_cast<int32_t>(i) % width_;
            const int32_t y = static_cast<int32_t>(i) / width_;
            const auto full = static_cast<Channel>(PixelTraits<P>::kFull);
            // Channels run alpha, red, green, blue: the foreground mark goes into red and the
            // background mark into green.
            map_.At<P>(x, y) = P{0, c.foreground_mark ? full : Channel{0},
                                 c.background_mark ? full : Channel{0}, 0};
            source_.At<P>(x, y) = Make(c.source_alpha, c.source);
            // The estimates' alpha is not part of the colour and must not be read.
            foreground_.At<P>(x, y) = Make(3, c.foreground);
            background_.At<P>(x, y) = Make(200, c.background);
        }
    }

    // The casts narrow without a check, so components must already fit the depth: at most 255 for
    // 8 bits, and up to the host's full 32768 for 16.
    static P Make(int32_t alpha, Color c) {
        return P{static_cast<Channel>(alpha), static_cast<Channel>(c.red),
                 static_cast<Channel>(c.green), static_cast<Channel>(c.blue)};
    }

    HostError Extract() {
        return ExtractAlpha(&call_.in, progress_, source_.get(), output_.get(), map_.get(),
                            foreground_.get(), background_.get());
    }

    // Finds a case's pixel as the constructor placed it; a change to one index formula needs the
    // same change in the other.
    void ExpectCases() const {
        for (size_t i = 0; i < cases_.size(); ++i) {
            const PixelCase& c = cases_[i];
            const P& o =
                output_.At<P>(static_cast<int32_t>(i) % width_, static_cast<int32_t>(i) / width_);
            EXPECT_EQ(o.alpha, c.expected_alpha) << c.name;
            EXPECT_EQ(o.red, c.expected.red) << c.name;
            EXPECT_EQ(o.green, c.expected.green) << c.name;
            EXPECT_EQ(o.blue, c.expected.blue) << c.name;
        }
    }

    // Looks at the whole image, including cells that belong to no case.
    bool OutputUntouched() const {
        for (int32_t y = 0; y < height_; ++y) {
            for (int32_t x = 0; x < width_; ++x) {
                const P& o = output_.At<P>(x, y);
                if (o.alpha != kScratch.alpha || o.red != kScratch.red ||
                    o.green != kScratch.green || o.blue != kScratch.blue) {
                    return false;
                }
            }
        }
        return true;
    }

    Host& host() { return host_; }
    const ProgressRecord& progress() const { return progress_; }

    static constexpr P kScratch{11, 22, 33, 44};

private:
    std::vector<PixelCase> cases_;
    // Members are initialised in this order: the host must exist before the call records and the
    // worlds it makes, and the width and height before the worlds sized by them.
    Host host_{{.threads = 4}};
    CallRecords call_{host_, {}};
    int32_t width_, height_;
    OwnedWorld source_, output_, map_, foreground_, background_;
    ProgressRecord progress_{3, 100, 10};
};

template <class P>
void ExpectExtraction(const std::vector<PixelCase>& cases) {
    // A failed assertion leaves only this helper, which is enough to keep the pixel comparison
    // from running on an output that was not produced.
    AlphaScene<P> scene(cases);
    ASSERT_EQ(scene.Extract(), kHostErrorNone);
    scene.ExpectCases();
    EXPECT_EQ(scene.progress().base, 3);
}

// Holds no state; it only carries the pixel type, so that a typed test runs once for 8 and once
// for 16 bits.
template <class P>
class AlphaDepths : public ::testing::Test {};
using Depths = ::testing::Types<Pixel8, Pixel16>;
TYPED_TEST_SUITE(AlphaDepths, Depths);

const Color kF{200, 100, 0};
const Color kBlack{0, 0, 0};

// The worked example traced: dF = 3500, dB = 27500 and D = 50000, so 24000 * 512 / 50000 = 245 and
// (245 + 512) >> 2 = 189. Then w = 2 * 189 - 255 = 123, and red is 200 - 50 * 123 / 255, rounded
// to 176.
TEST(ExtractAlpha, CasesAt8Bits) {
    ExpectExtraction<Pixel8>({
        {"worked example: a = 189, w = 123",
         false,
         false,
         255,
         {150, 70, 10},
         kF,
         kBlack,
         189,
         {176, 86, 5}},
        {"S = F keeps S and its alpha", false, false, 200, kF, kF, kBlack, 200, kF},
        {"S = B is transparent foreground", false, false, 255, kBlack, kF, kBlack, 0, kF},
        {"halfway: a = 128, w = 1, colour F", false, false, 255, {100, 50, 0}, kF, kBlack, 128, kF},
        {"just below half takes F",
         false,
         false,
         255,
         {99, 0, 0},
         {200, 0, 0},
         kBlack,
         126,
         {200, 0, 0}},
        {"beyond F is clamped to full",
         false,
         false,
         255,
         {250, 125, 0},
         kF,
         kBlack,
         255,
         {250, 125, 0}},
        {"beyond B is clamped to 0", false, false, 255, kBlack, kF, {100, 50, 0}, 0, kF},
        {"F = B: alpha 0, colour F",
         false,
         false,
         255,
         {10, 20, 30},
         {60, 70, 80},
         {60, 70, 80},
         0,
         {60, 70, 80}},
        {"foreground mark passes S", true, false, 0, {9, 8, 7}, kF, kBlack, 0, {9, 8, 7}},
        {"both marks count as foreground", true, true, 77, {1, 2, 3}, kF, kBlack, 77, {1, 2, 3}},
        {"background mark: S with alpha 0", false, true, 77, {1, 2, 3}, kF, kBlack, 0, {1, 2, 3}},
    });
}

TEST(ExtractAlpha, CasesAt16Bits) {
    // This is kF times 128, and the first source below is the 8-bit worked pixel times 128. Its
    // opacity is 0.74 of 32767, or 24248, so w = 15729 and red becomes 25600 - 3072 = 22528.
    const Color f{25600, 12800, 0};
    ExpectExtraction<Pixel16>({
        {"a = 24248, pulled towards F",
         false,
         false,
         32767,
         {19200, 8960, 1280},
         f,
         kBlack,
         24248,
         {22528, 10957, 614}},
        {"alpha scales by a",
         false,
         false,
         20000,
         {19200, 8960, 1280},
         f,
         kBlack,
         14800,
         {22528, 10957, 614}},
        {"S = F keeps the host's full 32768", false, false, 32768, f, f, kBlack, 32768, f},
        {"halfway: a = 16384, w = 1, colour F",
         false,
         false,
         32767,
         {10000, 0, 0},
         {20000, 0, 0},
         kBlack,
         16384,
         {20000, 0, 0}},
        {"below half takes F",
         false,
         false,
         32768,
         {300, 200, 100},
         {30000, 100, 5000},
         {1000, 20000, 3000},
         9714,
         {30000, 100, 5000}},
        {"F = B: alpha 0, colour F",
         false,
         false,
         32768,
         {1, 2, 3},
         {500, 600, 700},
         {500, 600, 700},
         0,
         {500, 600, 700}},
        {"S = B",
         false,
         false,
         32768,
         {1000, 20000, 3000},
         {30000, 100, 5000},
         {1000, 20000, 3000},
         0,
         {30000, 100, 5000}},
        {"foreground mark passes S",
         true,
         false,
         32768,
         {32768, 1, 0},
         f,
         kBlack,
         32768,
         {32768, 1, 0}},
        {"background mark: S with alpha 0", false, true, 32768, {5, 6, 7}, f, kBlack, 0, {5, 6, 7}},
    });
}

// The opacity and colour of an uncertain pixel as the rule states them, step by step.
template <class P>
PixelCase ByTheRule(int32_t source_alpha, Color s, Color f, Color b) {
    constexpr bool kDeep = PixelTraits<P>::kDeep;
    constexpr int32_t kFull = PixelTraits<P>::kFull;
    const auto squared = [](Color p, Color q) {
        const auto d = [](int32_t u, int32_t v) {
            // Summed unsigned because three 16-bit differences can reach 3 * 32768 * 32768 =
            // 3221225472, which fits 32 unsigned bits but not 32 signed ones.
            return static_cast<uint32_t>((u - v) * (u - v));
        };
        return d(p.green, q.green) + d(p.blue, q.blue) + d(p.red, q.red);
    };
    const uint32_t D = squared(f, b);
    const uint32_t dF = squared(s, f);
    const uint32_t dB = squared(s, b);
    int32_t a = 0;
    // Equal estimates give D = 0; skipping both branches avoids the division and leaves the
    // opacity at 0, so the colour stays F.
    if (D != 0 && kDeep) {
        // Both distances become doubles before the subtraction, since dF is often smaller than dB
        // and an unsigned difference would wrap.
        const double pull = (static_cast<double>(dF) - static_cast<double>(dB)) * 32767.0 / D;
        a = static_cast<int32_t>((32767.0 - pull) * 0.5 + 0.5);
    } else if (D != 0) {
        // The quotient runs from -512 at B to 512 at F, so the shifted sum runs from 0 to 256. The
        // signed casts keep a source nearer to B negative.
        a = ((static_cast<int32_t>(dB) - static_cast<int32_t>(dF)) * 512 / static_cast<int32_t>(D) +
             512) >>
            2;
    }
    // Needed even without noise: S = F gives 256 at 8 bits, one above full, and sources beyond
    // either estimate land further outside.
    a = std::clamp(a, 0, kFull);
    // Divides by 255 or 32767 with rounding, using shifts only. For 255 * 189 = 48195, y is 48323,
    // y >> 8 is 188, and 48511 >> 8 gives 189.
    const auto R = [](uint32_t x) {
        const uint32_t shift = kDeep ? 15 : 8;
        const uint32_t y = x + (kDeep ? 16384 : 128);
        return static_cast<int32_t>((y + (y >> shift)) >> shift);
    };
    Color expected = f;
    // Below half, w would be negative and wrap as an unsigned number, so the colour stays F. At
    // exactly half w is 1, too small to move the listed halfway colours.
    if (a >= (kDeep ? 16384 : 128)) {
        const auto w = static_cast<uint32_t>(2 * a - kFull);
        // Moves from F towards S by w / full. Taking the larger minus the smaller keeps the
        // unsigned product valid, and as w is at most full the result lies between F and S and
        // needs no clamp.
        const auto demix = [&](int32_t sc, int32_t fc) {
            return sc > fc ? fc + R(static_cast<uint32_t>(sc - fc) * w)
                           : fc - R(static_cast<uint32_t>(fc - sc) * w);
        };
        expected = {demix(s.red, f.red), demix(s.green, f.green), demix(s.blue, f.blue)};
    }
    const int32_t alpha = R(static_cast<uint32_t>(source_alpha) * static_cast<uint32_t>(a));
    return {"", false, false, source_alpha, s, f, b, alpha, expected};
}

// Noise: mostly sources near the line between the estimates, where the opacity lies between 0
// and full and every rounding of the rule shows, and now and then estimates that agree, a
// step apart, or equal to the source; in runs of uncertain pixels of every length between
// certain ones: long runs are worked out many pixels at a time, their ends one by one.
TYPED_TEST(AlphaDepths, AgreesWithTheRuleOverNoise) {
    using P = TypeParam;
    // A fixed seed, so that a failing pixel comes up again on the next run of the same build.
    std::mt19937 random(11);
    // The 16-bit range goes one past kFull, to the host's 32768.
    const int32_t top = PixelTraits<P>::kFull + (PixelTraits<P>::kDeep ? 1 : 0);
    std::uniform_int_distribution<int32_t> level(0, top);
    const auto color = [&] { return Color{level(random), level(random), level(random)}; };
    std::vector<PixelCase> cases;
    // Whole runs are added, so the list may end somewhat above 6000.
    while (cases.size() < 6000) {
        const int32_t run = static_cast<int32_t>(random() % 40);
        for (int32_t i = 0; i < run; ++i) {
            Color s = color();
            Color f = color();
            Color b = color();
            // Four of the eight outcomes are the special estimates; the other four fall to the
            // default, so about half the pixels lie near the line.
            switch (random() % 8) {
                case 0:
                    b = f;
                    break;
                case 1:
                    // One step in blue makes D = 1, the smallest divisor, which drives the opacity
                    // far out of range and leans on the clamp. A blue of 0 steps up, since -1 is
                    // no channel value.
                    b = {f.red, f.green, f.blue == 0 ? 1 : f.blue - 1};
                    break;
                case 2:
                    f = s;
                    break;
                case 3:
                    b = s;
                    break;
                default: {
                    // B + t (F − B) for t from −0.1 to 1.1, a few levels off the line.
                    const double t = std::uniform_real_distribution<double>(-0.1, 1.1)(random);
                    // Adds -2 to 2 levels to the interpolated value: from 100 to 200 at t = 0.5
                    // gives 148 to 152. The clamp is needed because t outside 0 to 1, or the
                    // offset, can leave the channel's range.
                    const auto near = [&](int32_t from, int32_t to) {
                        const auto v = static_cast<int32_t>(from + t * (to - from)) +
                                       static_cast<int32_t>(random() % 5) - 2;
                        return std::clamp(v, 0, top);
                    };
                    s = {near(b.red, f.red), near(b.green, f.green), near(b.blue, f.blue)};
                    break;
                }
            }
            PixelCase c = ByTheRule<P>(level(random), s, f, b);
            // The number is the index in the list; with 150 columns, pixel 305 sits at column 5 of
            // row 2.
            c.name = "pixel " + std::to_string(cases.size());
            cases.push_back(c);
        }
        const Color s = color();
        cases.push_back({"certain " + std::to_string(cases.size()), true, false, level(random), s,
                         color(), color(), 0, s});
        // The source alpha is drawn inside the initialiser above, so the expected alpha can be
        // copied from it only now; a foreground mark passes it unchanged.
        cases.back().expected_alpha = cases.back().source_alpha;
    }
    // Rows of 150 leave room for runs of up to 39 uncertain pixels; with the default 4 columns no
    // run within a row could be longer than 4.
    AlphaScene<P> scene(cases, 150);
    ASSERT_EQ(scene.Extract(), kHostErrorNone);
    scene.ExpectCases();
}

// A failed address request stops before anything is written; a failed iteration is handed
// back. The progress base never moves.
TEST(ExtractAlpha, HostFailuresAreReturned) {
    struct Case {
        std::string name;
        Operation operation;
        int64_t n;
        bool iterated;
    };
    // The three address requests are told apart by their order: map, foreground, background.
    // Reordering them in the extraction would leave these cases passing under the wrong names.
    const Case cases[] = {
        {"region map address", Operation::kPixelAddress8, 1, false},
        {"foreground address", Operation::kPixelAddress8, 2, false},
        {"background address", Operation::kPixelAddress8, 3, false},
        {"iteration", Operation::kIterate8, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene per case starts with new call counts and no failure left over from the
        // case before.
        AlphaScene<Pixel8> scene(
            {{"any", false, false, 255, {150, 70, 10}, kF, kBlack, 189, {176, 86, 5}}});
        // Must come before Extract; 61 serves only as a recognisable error to find again in the
        // return value.
        scene.host().FailNthCall(c.operation, c.n, 61);
        EXPECT_EQ(scene.Extract(), 61);
        EXPECT_TRUE(scene.OutputUntouched());
        // The refused iteration still counts as a call, hence 1 there, while a failed address
        // request must end the work before iterating.
        EXPECT_EQ(scene.host().CallCount(Operation::kIterate8), c.iterated ? 1 : 0);
        EXPECT_EQ(scene.progress().base, 3);
    }
}

}  // namespace
}  // namespace halvex
