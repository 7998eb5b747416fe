#include "path_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace halvex::runtime::detail {
namespace {

MaskVertex Corner(double x, double y) { return {{x, y}, {}, {}}; }

MaskShape Shape(std::vector<MaskVertex> vertices, bool closed) {
    return {std::move(vertices), closed};
}

// ---- Keyframes ------------------------------------------------------------------------------

TEST(ShapeAt, InterpolatesVerticesAndTangentsBetweenKeysAndHoldsOutside) {
    Mask mask;
    mask.keys.push_back(
        {1.0, Shape({{{0.0, 0.0}, {-2.0, 0.0}, {2.0, 0.0}}, Corner(10.0, 0.0)}, true)});
    mask.keys.push_back(
        {3.0, Shape({{{10.0, 20.0}, {-4.0, 6.0}, {4.0, -6.0}}, Corner(30.0, 40.0)}, true)});
    mask.keys.push_back({5.0, Shape({{{0.0, 0.0}, {}, {}}, Corner(0.0, 0.0)}, true)});

    struct Case {
        double time;
        Vec2 point;
        Vec2 in_tangent;
        Vec2 out_tangent;
    };
    const Case cases[] = {
        {-7.0, {0.0, 0.0}, {-2.0, 0.0}, {2.0, 0.0}},  // before the first key: the first holds
        {1.0, {0.0, 0.0}, {-2.0, 0.0}, {2.0, 0.0}},
        {2.0, {5.0, 10.0}, {-3.0, 3.0}, {3.0, -3.0}},   // halfway between two keys
        {3.0, {10.0, 20.0}, {-4.0, 6.0}, {4.0, -6.0}},  // exactly on a middle key
        {3.5, {7.5, 15.0}, {-3.0, 4.5}, {3.0, -4.5}},
        {9.0, {0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}},  // after the last key: the last holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        const MaskShape shape = ShapeAt(mask, c.time);
        ASSERT_EQ(shape.vertices.size(), 2u);
        const MaskVertex& v = shape.vertices[0];
        EXPECT_EQ(v.point.x, c.point.x);
        EXPECT_EQ(v.point.y, c.point.y);
        EXPECT_EQ(v.in_tangent.x, c.in_tangent.x);
        EXPECT_EQ(v.in_tangent.y, c.in_tangent.y);
        EXPECT_EQ(v.out_tangent.x, c.out_tangent.x);
        EXPECT_EQ(v.out_tangent.y, c.out_tangent.y);
    }
    EXPECT_EQ(ShapeAt(mask, 2.0).vertices[1].point.x, 20.0);
    EXPECT_EQ(ShapeAt(mask, 2.0).vertices[1].point.y, 20.0);
}

TEST(ShapeAt, OneKeyIsStillAndNoKeysIsEmpty) {
    const Mask still = PolygonMask("still", {{1.0, 2.0}, {3.0, 4.0}}, false);
    for (double time : {-100.0, 0.0, 100.0}) {
        const MaskShape shape = ShapeAt(still, time);
        ASSERT_EQ(shape.vertices.size(), 2u);
        EXPECT_FALSE(shape.closed);
        EXPECT_EQ(shape.vertices[1].point.x, 3.0);
        EXPECT_EQ(shape.vertices[1].point.y, 4.0);
    }
    EXPECT_TRUE(ShapeAt(Mask{}, 0.0).vertices.empty());
}

TEST(SegmentCount, ClosedHasOnePerVertexOpenOneFewer) {
    struct Case {
        int vertices;
        bool closed;
        int32_t segments;
    };
    for (const Case& c : {Case{4, true, 4}, Case{4, false, 3}, Case{1, true, 1}, Case{1, false, 0},
                          Case{0, true, 0}, Case{0, false, 0}}) {
        MaskShape shape{std::vector<MaskVertex>(static_cast<std::size_t>(c.vertices)), c.closed};
        EXPECT_EQ(SegmentCount(shape), c.segments)
            << c.vertices << (c.closed ? " closed" : " open");
    }
}

// ---- Straight segments: the formula, bit for bit ------------------------------------------------

TEST(StraightSegment, LengthAndPointsAreTheFormulaExactly) {
    // The closing segment of a closed triangle runs from the last vertex back to the first.
    const MaskShape triangle =
        ShapeAt(PolygonMask("t", {{0.1, 0.7}, {13.3, -3.35}, {-4.45, 8.15}}), 0.0);
    struct Case {
        int32_t segment;
        Vec2 p0;
        Vec2 p1;
    };
    for (const Case& c : {Case{0, {0.1, 0.7}, {13.3, -3.35}}, Case{2, {-4.45, 8.15}, {0.1, 0.7}}}) {
        const SegmentPrep prep = PrepareSegment(triangle, c.segment);
        const double dx = c.p1.x - c.p0.x;
        const double dy = c.p1.y - c.p0.y;
        const double length = std::sqrt(dx * dx + dy * dy);
        ASSERT_EQ(SegmentLength(prep), length);
        for (double d : {0.0, 0.3, 1.0 / 3.0, 5.123456789, length * 0.999, length}) {
            const Vec2 p = PointAtDistance(prep, d);
            EXPECT_EQ(p.x, c.p0.x + (c.p1.x - c.p0.x) * (d / length)) << d;
            EXPECT_EQ(p.y, c.p0.y + (c.p1.y - c.p0.y) * (d / length)) << d;
        }
        const Vec2 before = PointAtDistance(prep, -2.0);
        const Vec2 beyond = PointAtDistance(prep, length + 2.0);
        EXPECT_EQ(before.x, c.p0.x);
        EXPECT_EQ(before.y, c.p0.y);
        EXPECT_EQ(beyond.x, c.p1.x);
        EXPECT_EQ(beyond.y, c.p1.y);
    }
}

TEST(StraightSegment, ZeroLengthGivesZeroAndTheStart) {
    const MaskShape doubled = ShapeAt(PolygonMask("d", {{2.5, 3.5}, {2.5, 3.5}}, false), 0.0);
    const SegmentPrep prep = PrepareSegment(doubled, 0);
    EXPECT_EQ(SegmentLength(prep), 0.0);
    for (double d : {0.0, 1.0}) {
        const Vec2 p = PointAtDistance(prep, d);
        EXPECT_EQ(p.x, 2.5);
        EXPECT_EQ(p.y, 3.5);
    }
    // An open shape of two vertices has no segment 1: nothing to read, nothing to walk.
    for (int32_t missing : {-1, 1}) EXPECT_EQ(SegmentLength(PrepareSegment(doubled, missing)), 0.0);
}

// ---- Curves: within 1e-3 pixel of an independent integration
// -------------------------------------

Vec2 Bezier(const std::array<Vec2, 4>& p, double t) {
    const double s = 1.0 - t;
    return {
        s * s * s * p[0].x + 3 * s * s * t * p[1].x + 3 * s * t * t * p[2].x + t * t * t * p[3].x,
        s * s * s * p[0].y + 3 * s * s * t * p[1].y + 3 * s * t * t * p[2].y + t * t * t * p[3].y};
}

// Arc length from 0 to t by composite Simpson on the derivative's magnitude.
double ReferenceLength(const std::array<Vec2, 4>& p, double t) {
    auto speed = [&](double u) {
        const double s = 1.0 - u;
        const double dx = 3 * s * s * (p[1].x - p[0].x) + 6 * s * u * (p[2].x - p[1].x) +
                          3 * u * u * (p[3].x - p[2].x);
        const double dy = 3 * s * s * (p[1].y - p[0].y) + 6 * s * u * (p[2].y - p[1].y) +
                          3 * u * u * (p[3].y - p[2].y);
        return std::hypot(dx, dy);
    };
    constexpr int kSteps = 20000;
    const double h = t / kSteps;
    double sum = speed(0.0) + speed(t);
    for (int i = 1; i < kSteps; ++i) sum += (i % 2 ? 4.0 : 2.0) * speed(i * h);
    return sum * h / 3.0;
}

Vec2 ReferencePoint(const std::array<Vec2, 4>& p, double distance) {
    double low = 0.0;
    double high = 1.0;
    for (int i = 0; i < 50; ++i) {
        const double mid = 0.5 * (low + high);
        (ReferenceLength(p, mid) < distance ? low : high) = mid;
    }
    return Bezier(p, 0.5 * (low + high));
}

// One open segment from p0 to p3 with the tangents that make p1 and p2 its control points.
MaskShape Curve(const std::array<Vec2, 4>& p) {
    return Shape({{p[0], {}, {p[1].x - p[0].x, p[1].y - p[0].y}},
                  {p[3], {p[2].x - p[3].x, p[2].y - p[3].y}, {}}},
                 false);
}

TEST(CurvedSegment, LengthAndPointsWithinAThousandthOfAPixel) {
    constexpr double kRadius = 100.0;
    const double kappa = 4.0 * (std::sqrt(2.0) - 1.0) / 3.0 * kRadius;
    struct Case {
        const char* name;
        std::array<Vec2, 4> control;
    };
    const Case cases[] = {
        {"quarter circle", {{{kRadius, 0.0}, {kRadius, kappa}, {kappa, kRadius}, {0.0, kRadius}}}},
        {"lopsided", {{{0.0, 0.0}, {300.0, 40.0}, {5.0, 60.0}, {10.0, 70.0}}}},
        // The speed falls to zero at t = 0.3, where it has a kink that quadrature alone misses.
        {"cusp", {{{0.0, 0.0}, {-60.0, 0.0}, {25.0, -60.0}, {-45.0, 220.0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SegmentPrep prep = PrepareSegment(Curve(c.control), 0);
        const double length = ReferenceLength(c.control, 1.0);
        EXPECT_NEAR(SegmentLength(prep), length, 1e-3);
        for (double fraction : {0.05, 0.3, 0.5, 0.77, 0.999}) {
            const Vec2 p = PointAtDistance(prep, fraction * length);
            const Vec2 expected = ReferencePoint(c.control, fraction * length);
            EXPECT_NEAR(p.x, expected.x, 1e-3) << fraction;
            EXPECT_NEAR(p.y, expected.y, 1e-3) << fraction;
        }
        const Vec2 before = PointAtDistance(prep, -1.0);
        const Vec2 beyond = PointAtDistance(prep, length + 1.0);
        EXPECT_EQ(before.x, c.control[0].x);
        EXPECT_EQ(before.y, c.control[0].y);
        EXPECT_EQ(beyond.x, c.control[3].x);
        EXPECT_EQ(beyond.y, c.control[3].y);
    }
}

TEST(CurvedSegment, QuarterCircleIsSymmetricAboutItsMiddle) {
    // Halfway along the arc is the curve's own midpoint, B(1/2) = r (4 + 3 kappa) / 8 on both
    // axes, which needs no numerical reference at all.
    constexpr double kRadius = 50.0;
    const double kappa = 4.0 * (std::sqrt(2.0) - 1.0) / 3.0;
    const std::array<Vec2, 4> control{
        {{kRadius, 0.0}, {kRadius, kappa * kRadius}, {kappa * kRadius, kRadius}, {0.0, kRadius}}};
    const SegmentPrep prep = PrepareSegment(Curve(control), 0);
    const Vec2 middle = PointAtDistance(prep, SegmentLength(prep) / 2.0);
    EXPECT_NEAR(middle.x, kRadius * (4.0 + 3.0 * kappa) / 8.0, 1e-6);
    EXPECT_NEAR(middle.y, kRadius * (4.0 + 3.0 * kappa) / 8.0, 1e-6);
}

}  // namespace
}  // namespace halvex::runtime::detail
