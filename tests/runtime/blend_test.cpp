#include "blend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace halvex::runtime::detail {
namespace {

// A world of either depth over its own memory, every pixel the same. pad_pixels at the end of
// each row give the three worlds of a blend different row_bytes, so that code which walks one
// world with another's stride goes wrong.
template <class P>
struct TestWorld {
    std::vector<P> pixels;
    World world{};

    TestWorld(int32_t width, int32_t height, P fill, int32_t pad_pixels)
        : pixels(static_cast<std::size_t>(width + pad_pixels) * static_cast<std::size_t>(height),
                 fill) {
        world.width = width;
        world.height = height;
        world.row_bytes = static_cast<int64_t>(sizeof(P)) * (width + pad_pixels);
        world.data = pixels.data();
        world.flags = sizeof(P) == sizeof(Pixel16) ? uint32_t{kWorldFlagDeep} : 0u;
    }
    const P& At(int32_t x, int32_t y) const {
        return pixels[static_cast<std::size_t>(y) *
                          static_cast<std::size_t>(world.row_bytes / sizeof(P)) +
                      x];
    }
};

template <class P>
void ExpectPixel(const P& actual, const P& expected) {
    EXPECT_EQ(actual.alpha, expected.alpha);
    EXPECT_EQ(actual.red, expected.red);
    EXPECT_EQ(actual.green, expected.green);
    EXPECT_EQ(actual.blue, expected.blue);
}

// The formula worked by hand: (a * (65536 - w) + b * w + 32768) >> 16.
TEST(BlendWorlds, GivesTheFormulasValuesAtBothDepths) {
    struct Case8 {
        int32_t weight;
        Pixel8 first, second, expected;
    };
    const Case8 cases8[] = {
        {0, {200, 0, 255, 7}, {51, 255, 0, 8}, {200, 0, 255, 7}},
        {65536, {200, 0, 255, 7}, {51, 255, 0, 8}, {51, 255, 0, 8}},
        // 251 / 2 and 255 / 2 round up; (7 + 8) / 2 = 7.5 rounds up as well.
        {32768, {200, 0, 255, 7}, {51, 255, 0, 8}, {126, 128, 128, 8}},
        // 255 * 49152 / 65536 = 191.25.
        {16384, {255, 255, 0, 0}, {0, 0, 255, 255}, {191, 191, 64, 64}},
    };
    for (const Case8& c : cases8) {
        SCOPED_TRACE(c.weight);
        TestWorld<Pixel8> first(3, 2, c.first, 1), second(3, 2, c.second, 0), out(3, 2, {}, 2);
        ASSERT_EQ(BlendWorlds(first.world, second.world, c.weight, out.world), kHostErrorNone);
        ExpectPixel(out.At(2, 1), c.expected);
    }

    struct Case16 {
        int32_t weight;
        Pixel16 first, second, expected;
    };
    const Case16 cases16[] = {
        // 65535 * 65536 overflows a signed 32-bit sum.
        {0, {32768, 65535, 1, 0}, {0, 0, 32768, 9}, {32768, 65535, 1, 0}},
        {65536, {32768, 65535, 1, 0}, {0, 0, 32768, 9}, {0, 0, 32768, 9}},
        {32768, {32768, 65535, 1, 0}, {0, 0, 32768, 9}, {16384, 32768, 16385, 5}},
        {1, {32768, 32768, 0, 0}, {0, 0, 32768, 32768}, {32768, 32768, 1, 1}},
    };
    for (const Case16& c : cases16) {
        SCOPED_TRACE(c.weight);
        TestWorld<Pixel16> first(3, 2, c.first, 1), second(3, 2, c.second, 0), out(3, 2, {}, 2);
        ASSERT_EQ(BlendWorlds(first.world, second.world, c.weight, out.world), kHostErrorNone);
        ExpectPixel(out.At(2, 1), c.expected);
    }
}

TEST(BlendWorlds, DestinationMayBeEitherSource) {
    const Pixel16 a{32768, 1000, 20000, 7};
    const Pixel16 b{0, 3000, 10000, 8};
    const Pixel16 expected{24576, 1500, 17500, 7};  // weight 16384: a quarter of b
    TestWorld<Pixel16> first(4, 3, a, 1), second(4, 3, b, 2);
    ASSERT_EQ(BlendWorlds(first.world, second.world, 16384, second.world), kHostErrorNone);
    ExpectPixel(second.At(3, 2), expected);

    TestWorld<Pixel16> first_again(4, 3, a, 1), other(4, 3, b, 2);
    ASSERT_EQ(BlendWorlds(first_again.world, other.world, 16384, first_again.world),
              kHostErrorNone);
    ExpectPixel(first_again.At(3, 2), expected);
}

TEST(BlendWorlds, RefusesMismatchedWorldsAndWeightsOutOfRange) {
    TestWorld<Pixel8> first(4, 3, {1, 2, 3, 4}, 0), second(4, 3, {5, 6, 7, 8}, 0);
    TestWorld<Pixel8> narrow(3, 3, {9, 9, 9, 9}, 0), out(4, 3, {9, 9, 9, 9}, 0);
    TestWorld<Pixel16> deep(4, 3, {9, 9, 9, 9}, 0);
    struct Case {
        const char* name;
        const World* first;
        const World* second;
        int32_t weight;
        World* destination;
    };
    const Case cases[] = {
        {"destination narrower", &first.world, &second.world, 0, &narrow.world},
        {"second narrower", &first.world, &narrow.world, 0, &out.world},
        {"destination deeper", &first.world, &second.world, 0, &deep.world},
        {"first deeper", &deep.world, &second.world, 0, &out.world},
        {"weight below 0", &first.world, &second.world, -1, &out.world},
        {"weight above 65536", &first.world, &second.world, 65537, &out.world},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BlendWorlds(*c.first, *c.second, c.weight, *c.destination),
                  kHostErrorBadCallbackParameter)
            << c.name;
    }
    EXPECT_EQ(out.At(0, 0).alpha, 9);
    EXPECT_EQ(narrow.At(0, 0).alpha, 9);
    EXPECT_EQ(deep.At(0, 0).alpha, 9);
}

}  // namespace
}  // namespace halvex::runtime::detail
