#include <gtest/gtest.h>

#include "halvex/cli/pixel_mapping.h"

namespace halvex::cli {
namespace {

TEST(PixelMapping, SixteenBitFileValuesMapWithRounding) {
    EXPECT_EQ(WorldFromFile16(0), 0);
    EXPECT_EQ(WorldFromFile16(1), 1);  // (32768 + 32767) / 65535
    EXPECT_EQ(WorldFromFile16(32767), 16384);
    EXPECT_EQ(WorldFromFile16(65535), 32768);
    EXPECT_EQ(File16FromWorld(32768), 65535);
    EXPECT_EQ(File16FromWorld(32767), 65533);  // the effect's own full value
    EXPECT_EQ(File16FromWorld(16384), 32768);
    EXPECT_EQ(File16FromWorld(40000), 65535) << "above full scale clamps";
}

TEST(PixelMapping, EveryWorldValueSurvivesAFileRoundTrip) {
    for (uint32_t u = 0; u <= 32768; ++u) {
        ASSERT_EQ(WorldFromFile16(File16FromWorld(static_cast<uint16_t>(u))), u);
        ASSERT_EQ(WorldFromFloat(FloatFromWorld(static_cast<uint16_t>(u), 32768)), u);
    }
}

TEST(PixelMapping, FloatsClampAndRound) {
    EXPECT_EQ(WorldFromFloat(-0.5f), 0);
    EXPECT_EQ(WorldFromFloat(std::nanf("")), 0);
    EXPECT_EQ(WorldFromFloat(2.0f), 32768);
    EXPECT_EQ(WorldFromFloat(0.5f), 16384);
    EXPECT_EQ(WorldFromFloat(1.0f / 65536.0f), 1) << "0.5 rounds away from zero";
}

TEST(PixelMapping, AlphaConversionsInvertEachOther) {
    // Half-transparent 8-bit and 16-bit pixels; straight -> associated -> straight stays
    // within one level, the loss of quantising the associated value.
    for (uint32_t c = 0; c <= 255; ++c) {
        const uint16_t back = Unpremultiply(Premultiply(c, 128, 255), 128, 255);
        ASSERT_LE(std::abs(static_cast<int>(back) - static_cast<int>(c)), 1) << c;
    }
    EXPECT_EQ(Unpremultiply(100, 0, 255), 0) << "no colour is left under zero alpha";
    EXPECT_EQ(Unpremultiply(200, 100, 255), 255) << "associated colour above alpha clamps";
    EXPECT_EQ(Premultiply(32768, 32768, 32768), 32768);
    EXPECT_EQ(Unpremultiply(8192, 16384, 32768), 16384);
}

}  // namespace
}  // namespace halvex::cli
