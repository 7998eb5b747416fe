// The extracted image from the region map and the two estimates: the worked 8-bit pixel, the
// listed cases at both depths, and the host calls that can fail.
#include "extract/extract_alpha.h"

#include <gtest/gtest.h>

#include <cstdint>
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

struct Color {
    int32_t red, green, blue;
};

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
// row function is exercised.
template <class P>
class AlphaScene {
public:
    static constexpr Depth kDepth = PixelTraits<P>::kDeep ? Depth::k16 : Depth::k8;
    static constexpr int32_t kColumns = 4;
    using Channel = typename PixelTraits<P>::Channel;

    explicit AlphaScene(const std::vector<PixelCase>& cases)
        : cases_(cases),
          width_(kColumns),
          height_(static_cast<int32_t>((cases.size() + kColumns - 1) / kColumns)),
          source_(host_.MakeWorld(width_, height_, kDepth)),
          output_(host_.MakeWorld(width_, height_, kDepth)),
          map_(host_.MakeWorld(width_, height_, kDepth)),
          foreground_(host_.MakeWorld(width_, height_, kDepth)),
          background_(host_.MakeWorld(width_, height_, kDepth)) {
        for (int32_t y = 0; y < height_; ++y) {
            for (int32_t x = 0; x < width_; ++x) output_.At<P>(x, y) = kScratch;
        }
        for (size_t i = 0; i < cases.size(); ++i) {
            const PixelCase& c = cases[i];
            const int32_t x = static_cast<int32_t>(i) % kColumns;
            const int32_t y = static_cast<int32_t>(i) / kColumns;
            const auto full = static_cast<Channel>(PixelTraits<P>::kFull);
            map_.At<P>(x, y) = P{0, c.foreground_mark ? full : Channel{0},
                                 c.background_mark ? full : Channel{0}, 0};
            source_.At<P>(x, y) = Make(c.source_alpha, c.source);
            // The estimates' alpha is not part of the colour and must not be read.
            foreground_.At<P>(x, y) = Make(3, c.foreground);
            background_.At<P>(x, y) = Make(200, c.background);
        }
    }

    static P Make(int32_t alpha, Color c) {
        return P{static_cast<Channel>(alpha), static_cast<Channel>(c.red),
                 static_cast<Channel>(c.green), static_cast<Channel>(c.blue)};
    }

    HostError Extract() {
        return ExtractAlpha(&call_.in, progress_, source_.get(), output_.get(), map_.get(),
                            foreground_.get(), background_.get());
    }

    void ExpectCases() const {
        for (size_t i = 0; i < cases_.size(); ++i) {
            const PixelCase& c = cases_[i];
            const P& o = output_.At<P>(static_cast<int32_t>(i) % kColumns,
                                       static_cast<int32_t>(i) / kColumns);
            EXPECT_EQ(o.alpha, c.expected_alpha) << c.name;
            EXPECT_EQ(o.red, c.expected.red) << c.name;
            EXPECT_EQ(o.green, c.expected.green) << c.name;
            EXPECT_EQ(o.blue, c.expected.blue) << c.name;
        }
    }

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
    Host host_{{.threads = 4}};
    CallRecords call_{host_, {}};
    int32_t width_, height_;
    OwnedWorld source_, output_, map_, foreground_, background_;
    ProgressRecord progress_{3, 100, 10};
};

template <class P>
void ExpectExtraction(const std::vector<PixelCase>& cases) {
    AlphaScene<P> scene(cases);
    ASSERT_EQ(scene.Extract(), kHostErrorNone);
    scene.ExpectCases();
    EXPECT_EQ(scene.progress().base, 3);
}

const Color kF{200, 100, 0};
const Color kBlack{0, 0, 0};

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

// A failed address request stops before anything is written; a failed iteration is handed
// back. The progress base never moves.
TEST(ExtractAlpha, HostFailuresAreReturned) {
    struct Case {
        std::string name;
        Operation operation;
        int64_t n;
        bool iterated;
    };
    const Case cases[] = {
        {"region map address", Operation::kPixelAddress8, 1, false},
        {"foreground address", Operation::kPixelAddress8, 2, false},
        {"background address", Operation::kPixelAddress8, 3, false},
        {"iteration", Operation::kIterate8, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlphaScene<Pixel8> scene(
            {{"any", false, false, 255, {150, 70, 10}, kF, kBlack, 189, {176, 86, 5}}});
        scene.host().FailNthCall(c.operation, c.n, 61);
        EXPECT_EQ(scene.Extract(), 61);
        EXPECT_TRUE(scene.OutputUntouched());
        EXPECT_EQ(scene.host().CallCount(Operation::kIterate8), c.iterated ? 1 : 0);
        EXPECT_EQ(scene.progress().base, 3);
    }
}

}  // namespace
}  // namespace halvex
