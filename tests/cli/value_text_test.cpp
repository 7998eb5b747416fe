/*
 * Checks the conversion from typed parameter text to signed 16.16 fixed point and back.
 * ParseValueText yields an optional double, ToFixed1616 scales and rounds it, and FormatFixed1616
 * turns the integer into text again. Both parsing steps can refuse: one on malformed text, the
 * other on a value out of range.
 */
#include "halvex/cli/value_text.h"

#include <gtest/gtest.h>

namespace halvex::cli {
namespace {

TEST(ValueText, TypedValuesBecomeRoundedFixedPoint) {
    struct Case {
        const char* text;
        int32_t fixed;
    };
    // The design's three examples, then the rounding floor(v * 65536 + 0.5) at its edges.
    const Case cases[] = {
        {"2.5", 0x28000},
        {"on", 0x10000},
        {"25%", 0x4000},
        {"off", 0},
        {"-100", static_cast<int32_t>(0xFF9C0000)},
        {"1000", 0x3E80000},
        {"0.1", 6554},
        {"+0.5", 0x8000},
        {" 5 ", 0x50000},
        {"100%", 0x10000},
        {"1e1", 0xA0000},
        {"-0.00001", -1},  // -0.655 + 0.5 floors to -1
        {"0.0000076", 0},  // 0.498 + 0.5 floors to 0
    };
    for (const Case& c : cases) {
        std::optional<double> value = ParseValueText(c.text);
        // This must be an assertion, because the next line dereferences the optional.
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(ToFixed1616(*value), c.fixed) << c.text;
    }
}

TEST(ValueText, RefusesWhatIsNotANumber) {
    for (const char* text : {"", "abc", "2.5x", "nan", "inf", "1e999", "%", "on%", "--1", "0x10"}) {
        EXPECT_FALSE(ParseValueText(text)) << text;
    }
    // 40000 * 65536 is 2621440000, above the int32_t maximum of 2147483647.
    EXPECT_FALSE(ToFixed1616(40000.0)) << "beyond a signed 16.16 value";
}

TEST(ValueText, FormatsTheShortestDecimalThatReadsBack) {
    EXPECT_EQ(FormatFixed1616(0x8000), "0.5");
    EXPECT_EQ(FormatFixed1616(static_cast<int32_t>(0xFF9C0000)), "-100");
    // 6554 / 65536 is about 0.100006, yet "0.1" is enough because it rounds back to 6554.
    EXPECT_EQ(FormatFixed1616(6554), "0.1");
    for (int32_t fixed : {1, 3, 6554, 0x7fffffff, -0x7fffffff}) {
        EXPECT_EQ(ToFixed1616(*ParseValueText(FormatFixed1616(fixed))), fixed) << fixed;
    }
}

}  // namespace
}  // namespace halvex::cli
