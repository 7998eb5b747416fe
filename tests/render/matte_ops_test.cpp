// The per-pixel operations of the region map and the pass-through copy, at the edges of their
// thresholds, in both depths; and the row forms through which the host runs them.
#include "render/matte_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/host_calls.h"
#include "common/pixel_traits.h"
#include "halvex/runtime/call_records.h"
#include "halvex/runtime/host.h"
#include "render/render_pass_through.h"

namespace halvex {
namespace {

template <class P>
struct OpCase {
    std::string name;
    HostError (*operation)(const NoRecord&, int32_t, int32_t, const P*, P*);
    int32_t mask_alpha;  // the source pixel's alpha; ignored by operations without source
    P before;            // alpha, red, green, blue
    P after;
};

template <class P>
void RunCases(const std::vector<OpCase<P>>& cases) {
    for (const OpCase<P>& c : cases) {
        P mask{static_cast<typename PixelTraits<P>::Channel>(c.mask_alpha), 1, 2, 3};
        P pixel = c.before;
        EXPECT_EQ(c.operation(NoRecord{}, 0, 0, &mask, &pixel), kHostErrorNone) << c.name;
        EXPECT_EQ(pixel.alpha, c.after.alpha) << c.name;
        EXPECT_EQ(pixel.red, c.after.red) << c.name;
        EXPECT_EQ(pixel.green, c.after.green) << c.name;
        EXPECT_EQ(pixel.blue, c.after.blue) << c.name;
    }
}

TEST(MatteOps, MarkRulesAtTheirThresholds16) {
    using P = Pixel16;
    RunCases<P>({
        {"split: 16384 is inside", SplitByMask<P>, 16384, {5, 0, 0, 9}, {5, 32767, 0, 9}},
        {"split: 16383 is outside", SplitByMask<P>, 16383, {5, 32767, 0, 9}, {5, 0, 32767, 9}},
        {"split: 32768 is inside", SplitByMask<P>, 32768, {0, 0, 0, 0}, {0, 32767, 0, 0}},

        {"toggle bg: 16383 covers, green clear",
         ToggleBackground<P>,
         16383,
         {7, 8, 0, 9},
         {7, 8, 32767, 9}},
        {"toggle bg: 16382 does not cover", ToggleBackground<P>, 16382, {7, 8, 0, 9}, {7, 8, 0, 9}},
        {"toggle bg: covered, green 16383 counts as set",
         ToggleBackground<P>,
         32768,
         {0, 0, 16383, 0},
         {0, 0, 0, 0}},
        {"toggle bg: uncovered keeps set green full",
         ToggleBackground<P>,
         0,
         {0, 0, 16383, 0},
         {0, 0, 32767, 0}},
        {"toggle bg: uncovered, green 16382 is clear",
         ToggleBackground<P>,
         0,
         {0, 0, 16382, 0},
         {0, 0, 0, 0}},

        {"invert bg: 16383 is not set", InvertBackground<P>, 0, {1, 2, 16383, 3}, {1, 2, 32767, 3}},
        {"invert bg: 16384 is set", InvertBackground<P>, 0, {1, 2, 16384, 3}, {1, 2, 0, 3}},

        {"toggle fg: covered sets red, clears green",
         ToggleForeground<P>,
         16383,
         {4, 0, 32767, 5},
         {4, 32767, 0, 5}},
        {"toggle fg: 32768 covers", ToggleForeground<P>, 32768, {0, 0, 32767, 0}, {0, 32767, 0, 0}},
        {"toggle fg: second cover clears red, green stays 0",
         ToggleForeground<P>,
         32767,
         {0, 32767, 0, 0},
         {0, 0, 0, 0}},
        {"toggle fg: red 16383 counts as set",
         ToggleForeground<P>,
         0,
         {0, 16383, 0, 0},
         {0, 32767, 0, 0}},
        {"toggle fg: uncovered clear red keeps green",
         ToggleForeground<P>,
         16382,
         {0, 16382, 32767, 0},
         {0, 0, 32767, 0}},

        {"uncertain: 16383 and 16383 are unmarked",
         MarkUncertain<P>,
         0,
         {0, 16383, 16383, 6},
         {32767, 16383, 16383, 6}},
        {"uncertain: red 16384 is marked",
         MarkUncertain<P>,
         0,
         {32767, 16384, 0, 6},
         {0, 16384, 0, 6}},
        {"uncertain: green 16384 is marked",
         MarkUncertain<P>,
         0,
         {32767, 0, 16384, 6},
         {0, 0, 16384, 6}},

        {"swap: marks exchange", SwapMarks<P>, 0, {0, 32767, 0, 0}, {0, 0, 32767, 0}},
        {"swap: uncertain alone unchanged", SwapMarks<P>, 0, {32767, 0, 0, 0}, {32767, 0, 0, 0}},
    });
}

TEST(MatteOps, MarkRulesAtTheirThresholds8) {
    using P = Pixel8;
    RunCases<P>({
        {"split: 128 is inside", SplitByMask<P>, 128, {5, 0, 0, 9}, {5, 255, 0, 9}},
        {"split: 127 is outside", SplitByMask<P>, 127, {5, 255, 0, 9}, {5, 0, 255, 9}},

        {"toggle bg: 127 covers", ToggleBackground<P>, 127, {7, 8, 0, 9}, {7, 8, 255, 9}},
        {"toggle bg: 126 does not cover", ToggleBackground<P>, 126, {7, 8, 0, 9}, {7, 8, 0, 9}},
        {"toggle bg: covered, green 127 counts as set",
         ToggleBackground<P>,
         255,
         {0, 0, 127, 0},
         {0, 0, 0, 0}},

        {"invert bg: 127 is not set", InvertBackground<P>, 0, {1, 2, 127, 3}, {1, 2, 255, 3}},
        {"invert bg: 128 is set", InvertBackground<P>, 0, {1, 2, 128, 3}, {1, 2, 0, 3}},

        {"toggle fg: 127 covers, clears green",
         ToggleForeground<P>,
         127,
         {4, 0, 255, 5},
         {4, 255, 0, 5}},
        {"toggle fg: red 127 counts as set",
         ToggleForeground<P>,
         255,
         {0, 127, 255, 0},
         {0, 0, 255, 0}},
        {"toggle fg: 126 does not cover", ToggleForeground<P>, 126, {0, 0, 255, 0}, {0, 0, 255, 0}},

        {"uncertain: 127 and 127 are unmarked",
         MarkUncertain<P>,
         0,
         {0, 127, 127, 6},
         {255, 127, 127, 6}},
        {"uncertain: red 128 is marked", MarkUncertain<P>, 0, {255, 128, 0, 6}, {0, 128, 0, 6}},

        {"swap: uncertain alone unchanged", SwapMarks<P>, 0, {255, 0, 0, 0}, {255, 0, 0, 0}},
    });
}

TEST(MatteOps, FillsWriteTheRecordValue) {
    ValueRecord full16{32767};
    Pixel16 deep{32768, 32768, 1, 2};
    FillPixel<Pixel16>(full16, 0, 0, nullptr, &deep);
    EXPECT_EQ(deep.alpha, 32767);
    EXPECT_EQ(deep.red, 32767);
    EXPECT_EQ(deep.green, 32767);
    EXPECT_EQ(deep.blue, 32767);

    ValueRecord full8{255};
    Pixel8 pixel{0, 10, 20, 30};
    FillAlpha<Pixel8>(full8, 0, 0, nullptr, &pixel);
    EXPECT_EQ(pixel.alpha, 255);
    EXPECT_EQ(pixel.red, 10);
    EXPECT_EQ(pixel.green, 20);
    EXPECT_EQ(pixel.blue, 30);
}

TEST(MatteOps, CopyKeeps32768) {
    Pixel16 source{32768, 32768, 0, 17};
    Pixel16 destination{1, 2, 3, 4};
    EXPECT_EQ(CopyPixel<Pixel16>(NoRecord{}, 0, 0, &source, &destination), kHostErrorNone);
    EXPECT_EQ(destination.alpha, 32768);
    EXPECT_EQ(destination.red, 32768);
    EXPECT_EQ(destination.green, 0);
    EXPECT_EQ(destination.blue, 17);
}

TEST(MatteOps, ScanFindsOnlyTheFullValueWithinTheRow) {
    // The row holds 32768 in every channel, and each mark's full value just past its end.
    std::vector<Pixel16> row(5, Pixel16{32768, 32768, 32768, 0});
    row[4] = Pixel16{32767, 32767, 32767, 0};
    ClassScanRecord record;
    record.row_length = 4;
    ScanClasses<Pixel16>(record, 0, 0, nullptr, row.data());
    EXPECT_EQ(record.uncertain_found, 0);
    EXPECT_EQ(record.foreground_found, 0);
    EXPECT_EQ(record.background_found, 0);

    row[3] = Pixel16{0, 32767, 0, 0};
    ScanClasses<Pixel16>(record, 0, 0, nullptr, row.data());
    EXPECT_EQ(record.uncertain_found, 0);
    EXPECT_EQ(record.foreground_found, 1);
    EXPECT_EQ(record.background_found, 0);

    std::vector<Pixel8> row8{{255, 0, 0, 0}, {0, 0, 254, 0}, {0, 0, 255, 0}};
    ClassScanRecord record8;
    record8.row_length = 3;
    ScanClasses<Pixel8>(record8, 0, 0, nullptr, row8.data());
    EXPECT_EQ(record8.uncertain_found, 1);
    EXPECT_EQ(record8.foreground_found, 0);
    EXPECT_EQ(record8.background_found, 1);
}

// Fails at column 2 and otherwise leaves its position in blue, to show which x and y the row
// form hands on and where it stops.
constexpr HostError kFault = 4321;
HostError FailAtColumnTwo(const NoRecord&, int32_t x, int32_t y, const Pixel8*,
                          Pixel8* destination) {
    if (x == 2) return kFault;
    destination->blue = static_cast<uint8_t>(10 * y + x);
    return kHostErrorNone;
}

TEST(MatteRows, RowFormsApplyTheRuleToExactlyTheRecordsRow) {
    // Mask values either side of one half; the fifth pixel lies past the row and would turn
    // foreground if the row form read it.
    std::vector<Pixel16> mask{
        {16384, 0, 0, 0}, {16383, 0, 0, 0}, {32768, 0, 0, 0}, {0, 0, 0, 0}, {32768, 0, 0, 0}};
    std::vector<Pixel16> map(5, Pixel16{0, 0, 0, 0});
    const NoRecord none;
    const MatteRowRecord<NoRecord> split{4, &none};
    EXPECT_EQ((ApplyAlongRow<&SplitByMask<Pixel16>>(split, 0, 0, mask.data(), map.data())),
              kHostErrorNone);
    const int32_t reds[] = {32767, 0, 32767, 0, 0};
    const int32_t greens[] = {0, 32767, 0, 32767, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(map[i].red, reds[i]) << "pixel " << i;
        EXPECT_EQ(map[i].green, greens[i]) << "pixel " << i;
    }

    // Without a source, with the rule's own record handed on.
    ValueRecord full{255};
    const MatteRowRecord<ValueRecord> fill{2, &full};
    std::vector<Pixel8> row(3, Pixel8{1, 2, 3, 4});
    EXPECT_EQ((ApplyAlongRow<&FillPixel<Pixel8>>(fill, 0, 0, nullptr, row.data())), kHostErrorNone);
    EXPECT_EQ(row[1].blue, 255);
    EXPECT_EQ(row[2].alpha, 1);

    // Each pixel gets its own x from the row's first on; the first failure ends the row.
    std::vector<Pixel8> failing(5, Pixel8{0, 0, 0, 0});
    const MatteRowRecord<NoRecord> whole{5, &none};
    EXPECT_EQ((ApplyAlongRow<&FailAtColumnTwo>(whole, 0, 3, nullptr, failing.data())), kFault);
    EXPECT_EQ(failing[0].blue, 30);
    EXPECT_EQ(failing[1].blue, 31);
    EXPECT_EQ(failing[3].blue, 0);
}

TEST(MatteRows, PassThroughCopyCoversOnlyThePixelsBothWorldsHave) {
    // A layer narrower and shorter than the output: the host iterates over the pixels both
    // have, so the rows the copy walks end at the layer's width, not the output's.
    runtime::Host host({.threads = 4});
    runtime::CallRecords call(host, {});
    runtime::OwnedWorld layer = host.MakeWorld(3, 2, runtime::Depth::k16);
    runtime::OwnedWorld output = host.MakeWorld(5, 3, runtime::Depth::k16);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            if (x < 3 && y < 2) {
                const auto v = static_cast<uint16_t>(32768 - 10 * y - x);
                layer.At<Pixel16>(x, y) = Pixel16{v, v, 0, 1};
            }
            output.At<Pixel16>(x, y) = Pixel16{7, 7, 7, 7};
        }
    }
    ProgressRecord progress{0, 100, 3};
    EXPECT_EQ(PassThroughCopy(&call.in, progress, layer.get(), output.get()), kHostErrorNone);
    EXPECT_EQ(progress.base, 3);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            const Pixel16 p = output.At<Pixel16>(x, y);
            const bool copied = x < 3 && y < 2;
            const auto v = static_cast<uint16_t>(32768 - 10 * y - x);
            EXPECT_EQ(p.alpha, copied ? v : 7) << x << ", " << y;
            EXPECT_EQ(p.red, copied ? v : 7) << x << ", " << y;
            EXPECT_EQ(p.blue, copied ? 1 : 7) << x << ", " << y;
        }
    }
}

}  // namespace
}  // namespace halvex
