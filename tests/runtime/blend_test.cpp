#include "blend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "halvex/runtime/host.h"
#include "host_state.h"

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

// Rows are blended on the host's threads: four of them unless a test asks for one.
HostError Blend(const World& first, const World& second, int32_t weight, World& destination,
                int32_t threads = 4) {
    static Host one_thread({.threads = 1});
    static Host four_threads({.threads = 4});
    return BlendWorlds((threads == 1 ? one_thread : four_threads).state(), first, second, weight,
                       destination);
}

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
        ASSERT_EQ(Blend(first.world, second.world, c.weight, out.world), kHostErrorNone);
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
        // The largest sum of all, 65535 * 65536 + 32768, still fits 32 bits unsigned.
        {16384, {65535, 65535, 65535, 0}, {65535, 65535, 65535, 0}, {65535, 65535, 65535, 0}},
    };
    for (const Case16& c : cases16) {
        SCOPED_TRACE(c.weight);
        TestWorld<Pixel16> first(3, 2, c.first, 1), second(3, 2, c.second, 0), out(3, 2, {}, 2);
        ASSERT_EQ(Blend(first.world, second.world, c.weight, out.world), kHostErrorNone);
        ExpectPixel(out.At(2, 1), c.expected);
    }
}

TEST(BlendWorlds, DestinationMayBeEitherSource) {
    const Pixel16 a{32768, 1000, 20000, 7};
    const Pixel16 b{0, 3000, 10000, 8};
    const Pixel16 expected{24576, 1500, 17500, 7};  // weight 16384: a quarter of b
    TestWorld<Pixel16> first(4, 3, a, 1), second(4, 3, b, 2);
    ASSERT_EQ(Blend(first.world, second.world, 16384, second.world), kHostErrorNone);
    ExpectPixel(second.At(3, 2), expected);

    TestWorld<Pixel16> first_again(4, 3, a, 1), other(4, 3, b, 2);
    ASSERT_EQ(Blend(first_again.world, other.world, 16384, first_again.world), kHostErrorNone);
    ExpectPixel(first_again.At(3, 2), expected);
}

// Rows blended at once by four threads, into one of the sources, give the bytes one thread does.
TEST(BlendWorlds, AnyThreadCountGivesTheSameBytes) {
    constexpr int32_t kWidth = 70;
    constexpr int32_t kHeight = 500;
    auto fill = [](TestWorld<Pixel16>& world, uint32_t seed) {
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const auto v = static_cast<uint16_t>((x * 977u + y * 131u + seed) % 32769u);
                world.pixels[static_cast<std::size_t>(y) * (kWidth + 1) + x] = {
                    v, static_cast<uint16_t>(32768 - v), static_cast<uint16_t>(v / 3),
                    static_cast<uint16_t>(v ^ 0x5555)};
            }
        }
    };
    TestWorld<Pixel16> first(kWidth, kHeight, {}, 1), serial(kWidth, kHeight, {}, 1);
    fill(first, 0);
    fill(serial, 12345);
    TestWorld<Pixel16> parallel = serial;
    parallel.world.data = parallel.pixels.data();
    ASSERT_EQ(Blend(first.world, serial.world, 40000, serial.world, 1), kHostErrorNone);
    ASSERT_EQ(Blend(first.world, parallel.world, 40000, parallel.world, 4), kHostErrorNone);
    int64_t different = 0;
    for (std::size_t i = 0; i < serial.pixels.size(); ++i) {
        const Pixel16& a = serial.pixels[i];
        const Pixel16& b = parallel.pixels[i];
        different += a.alpha != b.alpha || a.red != b.red || a.green != b.green || a.blue != b.blue;
    }
    EXPECT_EQ(different, 0);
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
        EXPECT_EQ(Blend(*c.first, *c.second, c.weight, *c.destination),
                  kHostErrorBadCallbackParameter)
            << c.name;
    }
    EXPECT_EQ(out.At(0, 0).alpha, 9);
    EXPECT_EQ(narrow.At(0, 0).alpha, 9);
    EXPECT_EQ(deep.At(0, 0).alpha, 9);
}

}  // namespace
}  // namespace halvex::runtime::detail
