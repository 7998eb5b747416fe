/*
 * Checks the number conversions between image files, the effect's pixels and the encodings used
 * for keying. The effect's 16-bit pixels run from 0 to 32768, not 65535, so each crossing scales,
 * rounds and clamps. The key space tests then check the sRGB and log curves against known values
 * and their inverses, and how a file's own transfer decides what is still to be applied.
 */
#include "halvex/cli/pixel_mapping.h"

#include <gtest/gtest.h>

#include "halvex/cli/key_space.h"

namespace halvex::cli {
namespace {

TEST(PixelMapping, SixteenBitFileValuesMapWithRounding) {
    EXPECT_EQ(WorldFromFile16(0), 0);
    EXPECT_EQ(WorldFromFile16(1), 1);  // (32768 + 32767) / 65535
    // 32767 x 32768 / 65535 is just under 16384 and rounds up to it.
    EXPECT_EQ(WorldFromFile16(32767), 16384);
    EXPECT_EQ(WorldFromFile16(65535), 32768);
    EXPECT_EQ(File16FromWorld(32768), 65535);
    EXPECT_EQ(File16FromWorld(32767), 65533);  // the effect's own full value
    // The exact result is 32767.5, and the half goes up.
    EXPECT_EQ(File16FromWorld(16384), 32768);
    EXPECT_EQ(File16FromWorld(40000), 65535) << "above full scale clamps";
}

TEST(PixelMapping, EveryWorldValueSurvivesAFileRoundTrip) {
    // The 32769 world values spread over 65536 file values, so none share one. The opposite trip,
    // from file to world and back, cannot keep them all.
    for (uint32_t u = 0; u <= 32768; ++u) {
        ASSERT_EQ(WorldFromFile16(File16FromWorld(static_cast<uint16_t>(u))), u);
        ASSERT_EQ(WorldFromFloat(FloatFromWorld(static_cast<uint16_t>(u), 32768)), u);
    }
}

TEST(PixelMapping, FloatsClampAndRound) {
    EXPECT_EQ(WorldFromFloat(-0.5f), 0);
    // NaN fails ordinary comparisons, so it needs a defined result; it becomes 0 like the
    // negatives.
    EXPECT_EQ(WorldFromFloat(std::nanf("")), 0);
    EXPECT_EQ(WorldFromFloat(2.0f), 32768);
    EXPECT_EQ(WorldFromFloat(0.5f), 16384);
    EXPECT_EQ(WorldFromFloat(1.0f / 65536.0f), 1) << "0.5 rounds away from zero";
}

TEST(PixelMapping, AlphaConversionsInvertEachOther) {
    // Half-transparent 8-bit and 16-bit pixels; straight -> associated -> straight stays
    // within one level, the loss of quantising the associated value.
    for (uint32_t c = 0; c <= 255; ++c) {
        // The arguments are colour, alpha and full scale. Rounding the product can lose half a
        // level, and dividing by 128/255 about doubles that, hence the allowance of one.
        const uint16_t back = Unpremultiply(Premultiply(c, 128, 255), 128, 255);
        ASSERT_LE(std::abs(static_cast<int>(back) - static_cast<int>(c)), 1) << c;
    }
    EXPECT_EQ(Unpremultiply(100, 0, 255), 0) << "no colour is left under zero alpha";
    EXPECT_EQ(Unpremultiply(200, 100, 255), 255) << "associated colour above alpha clamps";
    EXPECT_EQ(Premultiply(32768, 32768, 32768), 32768);
    EXPECT_EQ(Unpremultiply(8192, 16384, 32768), 16384);
}

TEST(KeySpaces, TheCurvesMeetTheirPublishedValuesAndInvert) {
    // sRGB: the linear toe below 0.0031308, the power curve above; ACEScct: 0.18 -> 0.4136,
    // 1.0 -> 9.72 / 17.52, and 0 .. 1 spans linear -0.0069 .. 2^7.8.
    EXPECT_DOUBLE_EQ(SrgbFromLinear(0.001), 0.01292);
    EXPECT_NEAR(SrgbFromLinear(0.18), 0.461356, 1e-6);
    EXPECT_NEAR(SrgbFromLinear(1.0), 1.0, 1e-12);
    EXPECT_NEAR(LogFromLinear(0.18), 0.4135884, 1e-7);
    EXPECT_DOUBLE_EQ(LogFromLinear(1.0), 9.72 / 17.52);
    EXPECT_NEAR(LinearFromLog(1.0), 222.860944, 1e-6);
    EXPECT_NEAR(LinearFromLog(0.0), -0.0069169, 1e-7);
    // The values include both places where a curve changes from line to power or logarithm,
    // 0.0031308 for sRGB and 0.0078125 for ACEScct. Above 1 the tolerance grows with the value.
    for (double v : {-0.004, 0.0, 0.002, 0.0031308, 0.0078125, 0.18, 1.0, 4.0, 100.0}) {
        EXPECT_NEAR(LinearFromSrgb(SrgbFromLinear(v)), v, 1e-12 * std::max(1.0, v)) << v;
        EXPECT_NEAR(LinearFromLog(LogFromLinear(v)), v, 1e-12 * std::max(1.0, v)) << v;
    }
}

TEST(KeySpaces, AFileTaggedSrgbIsAlreadyInTheSrgbEncoding) {
    const KeyEncoding on_srgb(KeySpace::kSrgb, Transfer::kSrgb);
    EXPECT_TRUE(on_srgb.identity());
    const KeyEncoding on_linear(KeySpace::kSrgb, Transfer::kLinear);
    EXPECT_NEAR(on_linear.Encode(0.18), 0.461356, 1e-6);
    // Untagged files are taken as linear; log decodes an sRGB file before encoding.
    EXPECT_NEAR(KeyEncoding(KeySpace::kLog, Transfer::kOther).Encode(0.18), 0.4135884, 1e-7);
    // 0.461356 is sRGB for 0.18, so decoding it first must lead to the same log value as the
    // linear 0.18 above.
    EXPECT_NEAR(KeyEncoding(KeySpace::kLog, Transfer::kSrgb).Encode(0.461356), 0.4135884, 1e-6);
    EXPECT_EQ(TransferOfColorSpace("sRGB"), Transfer::kSrgb);
    EXPECT_EQ(TransferOfColorSpace("Linear"), Transfer::kLinear);
    EXPECT_EQ(TransferOfColorSpace(""), Transfer::kOther);
    EXPECT_EQ(ParseKeySpace("LOG"), KeySpace::kLog);
    EXPECT_THROW(ParseKeySpace("rec709"), std::exception);
}

}  // namespace
}  // namespace halvex::cli
