// Every extraction and refinement stage on a 16-bit world 5000 pixels wide, whose rows are
// longer than 32767 bytes. With content and marks uniform along the rows, each column must
// come out as the column at the same distance from the nearer edge of a 64-pixel-wide world,
// and the middle columns as that world's middle: widening must not change any result.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/pixel_traits.h"
#include "extract/extract_alpha.h"
#include "extract/region_colors.h"
#include "extract/smooth_estimate.h"
#include "extract/smoothed_alpha.h"
#include "halvex/runtime/call_records.h"
#include "halvex/runtime/host.h"
#include "refine/feather_matte.h"
#include "refine/thin_matte.h"
#include "refine/threshold_matte.h"

namespace halvex {
namespace {

using runtime::CallRecords;
using runtime::Depth;
using runtime::Host;
using runtime::OwnedWorld;
using P = Pixel16;

constexpr int32_t kHeight = 30;
constexpr int32_t kNarrow = 64;
// Pixel16 has four 16-bit channels, so a row holds at least 5000 * 8 = 40000 bytes, past the 32767
// that a signed 16-bit row length could hold; the narrow world's 64 * 8 = 512 bytes stay far below
// it.
constexpr int32_t kWide = 5000;

// Rows 0 … 9 are certain foreground, 10 … 19 uncertain, 20 … 29 certain background.
P SourceRow(int32_t y) {
    // Depends on y alone, which keeps each row uniform. Over 30 rows red climbs from 1000 to 30000
    // and green falls from 30000 to 3900; blue peaks at 29 * 29 * 37 = 31117, so the modulo only
    // starts to wrap if kHeight grows.
    return P{32768, static_cast<uint16_t>(1000 + 1000 * y), static_cast<uint16_t>(30000 - 900 * y),
             static_cast<uint16_t>((y * y * 37) % 32768)};
}

P MarksOfRow(int32_t y) {
    if (y < 10) return P{0, 32767, 0, 0};
    if (y < 20) return P{32767, 0, 0, 0};
    return P{0, 0, 32767, 0};
}

// One width's worlds, carried through the stages in place. Estimate fills the two estimates,
// Smooth rewrites them, Extract turns them into output_, and Refine works on that output. Each
// stage reads what the one before left behind, so they must run in this order, and a world has to
// be compared before a later stage reuses it.
class Render {
public:
    Render(Host& host, int32_t width)
        : source_(host.MakeWorld(width, kHeight, Depth::k16)),
          output_(host.MakeWorld(width, kHeight, Depth::k16)),
          map_(host.MakeWorld(width, kHeight, Depth::k16)),
          foreground_(host.MakeWorld(width, kHeight, Depth::k16)),
          background_(host.MakeWorld(width, kHeight, Depth::k16)),
          smoothed_alpha_(host.MakeWorld(width, kHeight, Depth::k16)),
          distance_(static_cast<size_t>(width) * kHeight) {
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                source_.At<P>(x, y) = SourceRow(y);
                map_.At<P>(x, y) = MarksOfRow(y);
            }
        }
    }

    // Both estimates use the one distance buffer in turn, and the first error skips the second.
    HostError Estimate(HostInData* in) {
        HostError error =
            EstimateRegionColors<P>(in, progress_, source_.get(), map_.get(),
                                    kForegroundMarkChannel, foreground_.get(), distance_.data());
        if (error == kHostErrorNone) {
            error = EstimateRegionColors<P>(in, progress_, source_.get(), map_.get(),
                                            kBackgroundMarkChannel, background_.get(),
                                            distance_.data());
        }
        return error;
    }
    // Borrows output_ as the scratch world, so it has to come before Extract: run afterwards, it
    // would overwrite the extracted image.
    HostError Smooth(HostInData* in) {
        HostError error = SmoothEstimate(in, progress_, output_.get(), foreground_.get(), 3.0);
        if (error == kHostErrorNone) {
            error = SmoothEstimate(in, progress_, output_.get(), background_.get(), 3.0);
        }
        return error;
    }
    // Both steps in one walk, into an output of its own, from the estimates not yet smoothed.
    HostError SmoothAndExtract(HostInData* in) {
        // Works on a copy because only the wide render takes this step. Its smoothing advances the
        // progress by four increments, 4 * 30 = 120 here, and on progress_ itself that would break
        // the final comparison of the two bases.
        ProgressRecord progress = progress_;
        return SmoothAndExtractAlpha(in, progress, source_.get(), smoothed_alpha_.get(), map_.get(),
                                     foreground_.get(), background_.get(), 3.0, distance_.data());
    }
    HostError Extract(HostInData* in) {
        return ExtractAlpha(in, progress_, source_.get(), output_.get(), map_.get(),
                            foreground_.get(), background_.get());
    }
    // Thins by amounts of both signs, so both directions are covered at this width. foreground_ is
    // handed over as the second world, so it should not be read as an estimate afterwards.
    HostError Refine(HostInData* in) {
        HostError error = ThresholdMatte(in, progress_, output_.get(), 16383, 25.5 / 32767);
        if (error == kHostErrorNone) {
            error = ThinMatte(in, progress_, foreground_.get(), output_.get(), 2.5);
        }
        if (error == kHostErrorNone) {
            error = ThinMatte(in, progress_, foreground_.get(), output_.get(), -1.5);
        }
        if (error == kHostErrorNone) {
            error = FeatherMatte(in, progress_, foreground_.get(), output_.get(), 2.3);
        }
        return error;
    }

    const OwnedWorld& output() const { return output_; }
    const OwnedWorld& smoothed_alpha() const { return smoothed_alpha_; }
    const OwnedWorld& foreground() const { return foreground_; }
    const OwnedWorld& background() const { return background_; }
    const ProgressRecord& progress() const { return progress_; }

private:
    OwnedWorld source_, output_, map_, foreground_, background_, smoothed_alpha_;
    std::vector<uint32_t> distance_;
    // The increment is the height, which both renders share, so their bases can be compared
    // despite the different widths.
    ProgressRecord progress_{0, 1000, kHeight};
};

// The narrow world's column that the wide world's column x must equal.
int32_t NarrowColumn(int32_t x) {
    // With an edge of 32, column 10 stays 10, column 4990 becomes 4990 - 4936 = 54 (both 9 from
    // the right border), and columns 32 to 4967 all map to 32. This holds only while no stage
    // carries a border's influence as far as column 32.
    constexpr int32_t kEdge = kNarrow / 2;
    if (x < kEdge) return x;
    if (x >= kWide - kEdge) return x - (kWide - kNarrow);
    return kEdge;
}

void ExpectSameColumns(const OwnedWorld& wide, const OwnedWorld& narrow, const std::string& what) {
    int64_t mismatches = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWide; ++x) {
            const P& w = wide.At<P>(x, y);
            const P& n = narrow.At<P>(NarrowColumn(x), y);
            if (w.alpha != n.alpha || w.red != n.red || w.green != n.green || w.blue != n.blue) {
                // Counts every mismatch but prints the first five, since a broken stage could
                // differ at all 150000 pixels.
                if (++mismatches <= 5) ADD_FAILURE() << what << " differs at " << x << ", " << y;
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << what;
}

TEST(WideWorld, EveryStageMatchesTheNarrowWorld) {
    Host host({.threads = 4});
    CallRecords call(host, {});
    Render wide(host, kWide);
    Render narrow(host, kNarrow);
    ASSERT_GT(int64_t{kWide} * static_cast<int64_t>(sizeof(P)), 32767);

    ASSERT_EQ(wide.Estimate(&call.in), kHostErrorNone);
    ASSERT_EQ(narrow.Estimate(&call.in), kHostErrorNone);
    ExpectSameColumns(wide.foreground(), narrow.foreground(), "foreground estimate");
    ExpectSameColumns(wide.background(), narrow.background(), "background estimate");

    // Has to sit between Estimate and Smooth: it only reads the estimates, while Smooth rewrites
    // them, and a later call would smooth them twice.
    ASSERT_EQ(wide.SmoothAndExtract(&call.in), kHostErrorNone);

    ASSERT_EQ(wide.Smooth(&call.in), kHostErrorNone);
    ASSERT_EQ(narrow.Smooth(&call.in), kHostErrorNone);
    ExpectSameColumns(wide.foreground(), narrow.foreground(), "smoothed foreground");
    ExpectSameColumns(wide.background(), narrow.background(), "smoothed background");

    ASSERT_EQ(wide.Extract(&call.in), kHostErrorNone);
    ASSERT_EQ(narrow.Extract(&call.in), kHostErrorNone);
    ExpectSameColumns(wide.output(), narrow.output(), "extracted image");
    // The narrow two-step result is the reference here too, so this must precede Refine, which
    // changes output_.
    ExpectSameColumns(wide.smoothed_alpha(), narrow.output(), "extracted in one walk");

    ASSERT_EQ(wide.Refine(&call.in), kHostErrorNone);
    ASSERT_EQ(narrow.Refine(&call.in), kHostErrorNone);
    ExpectSameColumns(wide.output(), narrow.output(), "refined matte");
    // The band must hold partial opacities, or the comparison would prove little.
    int32_t partial = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        // Column 32 is the one that stands for the wide world's whole middle, and the wide matte
        // has just been compared with it, so counting in the narrow world is enough.
        const int32_t a = narrow.output().At<P>(kNarrow / 2, y).alpha;
        if (a > 0 && a < 32767) ++partial;
    }
    EXPECT_GE(partial, 4);

    EXPECT_EQ(wide.progress().base, narrow.progress().base);
    EXPECT_TRUE(host.accounting().EffectHoldsNothing());
}

}  // namespace
}  // namespace halvex
