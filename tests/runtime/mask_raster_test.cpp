#include "mask_raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "halvex/runtime/host.h"
#include "host_state.h"
#include "path_geometry.h"

namespace halvex::runtime::detail {
namespace {

// A world of either depth over its own memory. Rows carry padding so that code which assumes
// row_bytes == width * pixel size goes wrong; every pixel starts with the given alpha and a
// colour that the mask must leave alone.
template <class P>
struct TestWorld {
    static constexpr int32_t kPadPixels = 3;
    std::vector<P> pixels;
    World world{};

    TestWorld(int32_t width, int32_t height, uint32_t alpha)
        : pixels(static_cast<std::size_t>(width + kPadPixels) * static_cast<std::size_t>(height)) {
        for (auto& p : pixels) p = {static_cast<decltype(p.alpha)>(alpha), 11, 22, 33};
        world.width = width;
        world.height = height;
        world.row_bytes = static_cast<int64_t>(sizeof(P)) * (width + kPadPixels);
        world.data = pixels.data();
        world.flags = sizeof(P) == sizeof(Pixel16) ? uint32_t{kWorldFlagDeep} : 0u;
    }
    P& At(int32_t x, int32_t y) {
        return pixels[static_cast<std::size_t>(y) * (world.width + kPadPixels) + x];
    }
};

// Bands are drawn on the host's threads; four of them, so that bands drawn at once must fit
// together as well. On 64 threads bands are lower, so that 64 scratch surfaces stay within the
// budget.
HostError DrawMask(const MaskShape& shape, World& world, int32_t threads = 4) {
    static Host one_thread({.threads = 1});
    static Host four_threads({.threads = 4});
    static Host sixty_four_threads({.threads = 64});
    Host& host = threads == 1 ? one_thread : threads == 4 ? four_threads : sixty_four_threads;
    return MultiplyCoverage(host.state(), shape, world);
}

// The host's full value: 255, or 32768 in 16-bit worlds.
template <class P>
constexpr uint32_t kFull = sizeof(P) == sizeof(Pixel16) ? 32768u : 255u;

template <class P>
class MaskRasterTest : public ::testing::Test {};
using PixelTypes = ::testing::Types<Pixel8, Pixel16>;
TYPED_TEST_SUITE(MaskRasterTest, PixelTypes);

MaskShape Polygon(const std::vector<Vec2>& points) {
    return ShapeAt(PolygonMask("p", points), 0.0);
}

MaskShape Rectangle(double left, double top, double right, double bottom) {
    return Polygon({{left, top}, {right, top}, {right, bottom}, {left, bottom}});
}

// A circle of four cubics with the usual tangent length kappa * r.
MaskShape Circle(Vec2 centre, double r) {
    const double k = 4.0 * (std::sqrt(2.0) - 1.0) / 3.0 * r;
    const double cx = centre.x;
    const double cy = centre.y;
    return {{{{cx + r, cy}, {0, -k}, {0, k}},
             {{cx, cy + r}, {k, 0}, {-k, 0}},
             {{cx - r, cy}, {0, k}, {0, -k}},
             {{cx, cy - r}, {-k, 0}, {k, 0}}},
            true};
}

TYPED_TEST(MaskRasterTest, IntegerRectanglesGiveExactlyNoneOrFull) {
    using P = TypeParam;
    struct Case {
        const char* name;
        int32_t width, height;
        HostRect rect;  // the rectangle's corners
    };
    // The wide case runs past cairo's limit of 32767 pixels on one surface side, so it is
    // drawn in columns as well as bands.
    const Case cases[] = {
        {"inside", 20, 16, {3, 2, 17, 9}},
        {"partly outside", 20, 16, {-5, -4, 6, 30}},
        {"whole world", 20, 16, {-1, -1, 21, 17}},
        {"outside", 20, 16, {25, 2, 40, 9}},
        {"wider than cairo allows", 40000, 300, {1000, 60, 39000, 270}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Alpha values that are not full must come through inside unchanged too.
        TestWorld<P> test(c.width, c.height, 0);
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x)
                test.At(x, y).alpha = static_cast<decltype(P::alpha)>((x * 7 + y) % (kFull<P> + 1));
        }
        const MaskShape rect = Rectangle(c.rect.left, c.rect.top, c.rect.right, c.rect.bottom);
        ASSERT_EQ(DrawMask(rect, test.world), kHostErrorNone);
        int64_t wrong = 0;
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                const bool inside =
                    x >= c.rect.left && x < c.rect.right && y >= c.rect.top && y < c.rect.bottom;
                const P& p = test.At(x, y);
                const uint32_t expected = inside ? (x * 7 + y) % (kFull<P> + 1) : 0;
                wrong += p.alpha != expected || p.red != 11 || p.green != 22 || p.blue != 33;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TYPED_TEST(MaskRasterTest, FullAlphaStaysFullUnderFullCoverage) {
    using P = TypeParam;
    TestWorld<P> test(8, 8, kFull<P>);
    ASSERT_EQ(DrawMask(Rectangle(2, 2, 6, 6), test.world), kHostErrorNone);
    EXPECT_EQ(test.At(3, 3).alpha, kFull<P>);
    EXPECT_EQ(test.At(1, 3).alpha, 0u);
}

TYPED_TEST(MaskRasterTest, CircleCoversItsArea) {
    using P = TypeParam;
    constexpr double kRadius = 50.0;
    TestWorld<P> test(128, 128, kFull<P>);
    ASSERT_EQ(DrawMask(Circle({60.3, 63.7}, kRadius), test.world), kHostErrorNone);
    double area = 0.0;
    for (int32_t y = 0; y < 128; ++y) {
        for (int32_t x = 0; x < 128; ++x)
            area += static_cast<double>(test.At(x, y).alpha) / kFull<P>;
    }
    EXPECT_NEAR(area, M_PI * kRadius * kRadius, 0.005 * M_PI * kRadius * kRadius);
    EXPECT_EQ(test.At(60, 63).alpha, kFull<P>);
    EXPECT_EQ(test.At(60, 5).alpha, 0u);
}

// Bands must fit together as one drawing: a circle across the seams between bands matches the
// same circle moved by whole pixels to where no seam is near.
TYPED_TEST(MaskRasterTest, TileSeamsLeaveNoTrace) {
    using P = TypeParam;
    constexpr int32_t kShift = 300;
    TestWorld<P> seamed(5000, 512, kFull<P>);
    TestWorld<P> shifted(5000, 512, kFull<P>);
    // On four threads this world is drawn in bands of 128 rows at 8 bits and of 16 at 16 bits:
    // row 256 starts a band at either depth, under the circle's centre, and row 128 one a little
    // below the moved circle's.
    ASSERT_EQ(DrawMask(Circle({1024.37, 256.61}, 40.0), seamed.world), kHostErrorNone);
    ASSERT_EQ(DrawMask(Circle({1024.37 - kShift, 256.61 - kShift / 2}, 40.0), shifted.world),
              kHostErrorNone);
    int64_t different = 0;
    for (int32_t y = 200; y < 320; ++y) {
        for (int32_t x = 970; x < 1080; ++x)
            different += seamed.At(x, y).alpha != shifted.At(x - kShift, y - kShift / 2).alpha;
    }
    EXPECT_EQ(different, 0);
}

// Only the columns a shape reaches are drawn: a circle far from both sides of a wide world
// matches the same circle in a world hardly wider than it, drawn across the whole width.
TYPED_TEST(MaskRasterTest, DrawingOnlyTheColumnsAShapeReachesLeavesNoTrace) {
    using P = TypeParam;
    constexpr double kRadius = 40.0;
    constexpr int32_t kShift = 700;
    TestWorld<P> whole(82, 100, kFull<P>);
    TestWorld<P> narrowed(3000, 100, kFull<P>);
    ASSERT_EQ(DrawMask(Circle({kRadius + 0.63, 50.29}, kRadius), whole.world), kHostErrorNone);
    ASSERT_EQ(DrawMask(Circle({kRadius + 0.63 + kShift, 50.29}, kRadius), narrowed.world),
              kHostErrorNone);
    int64_t different = 0;
    int64_t covered = 0;
    for (int32_t y = 0; y < 100; ++y) {
        for (int32_t x = 0; x < 3000; ++x) {
            const bool under = x >= kShift && x < kShift + 82;
            const uint32_t expected = under ? whole.At(x - kShift, y).alpha : 0u;
            different += narrowed.At(x, y).alpha != expected;
            covered += under && expected != 0;
        }
    }
    EXPECT_EQ(different, 0);
    EXPECT_GT(covered, 4000);
}

// Which thread draws which band, and how high the bands are, leave no trace either: a circle and
// a star across many bands, drawn on one thread, on four and on 64 (in bands of 3 rows at 16 bits
// and 54 at 8 bits, against 64 and 256), give the same bytes.
TYPED_TEST(MaskRasterTest, AnyThreadCountGivesTheSameBytes) {
    using P = TypeParam;
    std::vector<Vec2> star;
    for (int i = 0; i < 5; ++i) {
        const double angle = -M_PI / 2 + i * 4 * M_PI / 5;
        star.push_back({150.4 + 140.0 * std::cos(angle), 520.3 + 140.0 * std::sin(angle)});
    }
    // cairo's fixed point cannot place the triangle's far corner (13.2 million samples down at
    // 16 bits, past its 2^23): the triangle is drawn all the same, into the same bytes on every
    // host.
    const MaskShape far_reaching = Polygon({{10.5, 10.5}, {290.25, 3.3e6}, {20.5, 690.5}});
    for (const MaskShape& shape : {Circle({140.6, 230.2}, 130.0), Polygon(star), far_reaching}) {
        TestWorld<P> serial(300, 700, kFull<P>);
        ASSERT_EQ(DrawMask(shape, serial.world, 1), kHostErrorNone);
        for (const int32_t threads : {4, 64}) {
            SCOPED_TRACE(threads);
            TestWorld<P> parallel(300, 700, kFull<P>);
            ASSERT_EQ(DrawMask(shape, parallel.world, threads), kHostErrorNone);
            int64_t different = 0;
            for (int32_t y = 0; y < 700; ++y) {
                for (int32_t x = 0; x < 300; ++x)
                    different += serial.At(x, y).alpha != parallel.At(x, y).alpha;
            }
            EXPECT_EQ(different, 0);
        }
    }
}

TYPED_TEST(MaskRasterTest, OverlapsCountByNonzeroWinding) {
    using P = TypeParam;
    // A five-pointed star drawn in one stroke winds twice around its centre: even-odd would
    // leave a hole there, nonzero winding fills it.
    std::vector<Vec2> star;
    for (int i = 0; i < 5; ++i) {
        const double angle = -M_PI / 2 + i * 4 * M_PI / 5;
        star.push_back({32.0 + 30.0 * std::cos(angle), 32.0 + 30.0 * std::sin(angle)});
    }
    TestWorld<P> test(64, 64, kFull<P>);
    ASSERT_EQ(DrawMask(Polygon(star), test.world), kHostErrorNone);
    EXPECT_EQ(test.At(32, 32).alpha, kFull<P>);
}

TYPED_TEST(MaskRasterTest, RefusesAnOpenShapeAndLeavesTheWorld) {
    using P = TypeParam;
    TestWorld<P> test(8, 8, kFull<P>);
    MaskShape open = Rectangle(2, 2, 6, 6);
    open.closed = false;
    EXPECT_EQ(DrawMask(open, test.world), kHostErrorBadCallbackParameter);
    EXPECT_EQ(test.At(0, 0).alpha, kFull<P>);
}

}  // namespace
}  // namespace halvex::runtime::detail
