#include "path_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace halvex::runtime::detail {
namespace {

// ---- Keyframes ------------------------------------------------------------------------------

Vec2 Lerp(Vec2 a, Vec2 b, double u) { return {a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u}; }

MaskShape Interpolate(const MaskShape& a, const MaskShape& b, double u) {
    MaskShape shape;
    shape.closed = a.closed;
    shape.vertices.reserve(a.vertices.size());
    for (std::size_t i = 0; i < a.vertices.size(); ++i) {
        const MaskVertex& va = a.vertices[i];
        const MaskVertex& vb = b.vertices[i];
        shape.vertices.push_back({Lerp(va.point, vb.point, u),
                                  Lerp(va.in_tangent, vb.in_tangent, u),
                                  Lerp(va.out_tangent, vb.out_tangent, u)});
    }
    return shape;
}

// ---- Cubic evaluation -----------------------------------------------------------------------

Vec2 Evaluate(const SegmentCubic& cubic, double t) {
    const auto& p = cubic.control;
    const double mt = 1.0 - t;
    const double b0 = mt * mt * mt;
    const double b1 = 3.0 * mt * mt * t;
    const double b2 = 3.0 * mt * t * t;
    const double b3 = t * t * t;
    return {b0 * p[0].x + b1 * p[1].x + b2 * p[2].x + b3 * p[3].x,
            b0 * p[0].y + b1 * p[1].y + b2 * p[2].y + b3 * p[3].y};
}

double Speed(const SegmentCubic& cubic, double t) {
    const auto& p = cubic.control;
    const double mt = 1.0 - t;
    const double a = 3.0 * mt * mt;
    const double b = 6.0 * mt * t;
    const double c = 3.0 * t * t;
    const double dx = a * (p[1].x - p[0].x) + b * (p[2].x - p[1].x) + c * (p[3].x - p[2].x);
    const double dy = a * (p[1].y - p[0].y) + b * (p[2].y - p[1].y) + c * (p[3].y - p[2].y);
    return std::sqrt(dx * dx + dy * dy);
}

// ---- Arc length by quadrature ---------------------------------------------------------------

// Eight-point Gauss-Legendre on [-1, 1]: exact for polynomials of degree 15, so on intervals
// where the speed is smooth a single rule is already far below our tolerance.
constexpr std::array<double, 4> kGaussNodes = {
    0.1834346424956498049394761, 0.5255324099163289858177390, 0.7966664774136267395915539,
    0.9602898564975362316835609};
constexpr std::array<double, 4> kGaussWeights = {
    0.3626837833783619829651504, 0.3137066458778872873379622, 0.2223810344533744705443560,
    0.1012285362903762591525314};

double ArcLength(const SegmentCubic& cubic, double t0, double t1) {
    const double half = 0.5 * (t1 - t0);
    const double centre = 0.5 * (t0 + t1);
    double sum = 0.0;
    for (std::size_t i = 0; i < kGaussNodes.size(); ++i) {
        const double offset = half * kGaussNodes[i];
        sum += kGaussWeights[i] * (Speed(cubic, centre - offset) + Speed(cubic, centre + offset));
    }
    return sum * half;
}

// The speed is smooth except at a cusp, where it has a kink that slows the rule down; splitting
// until both halves agree with the whole isolates the kink in tiny intervals. The initial split
// keeps a symmetric curve from agreeing with itself by accident.
constexpr int kInitialIntervals = 16;
constexpr int kMaxDepth = 30;
// An interval is accepted when halving it changes its length by less than this many pixels,
// or by less than a relative 1e-12 on long curves, where rounding alone is larger.
constexpr double kIntervalTolerance = 1e-10;
constexpr double kRelativeTolerance = 1e-12;

void AppendRefined(const SegmentCubic& cubic, double t0, double t1, double whole, int depth,
                   std::vector<ArcLengthSample>& table) {
    const double mid = 0.5 * (t0 + t1);
    const double left = ArcLength(cubic, t0, mid);
    const double right = ArcLength(cubic, mid, t1);
    const double tolerance = std::max(kIntervalTolerance, kRelativeTolerance * whole);
    if (depth >= kMaxDepth || std::fabs(left + right - whole) <= tolerance) {
        const double start = table.back().s;
        table.push_back({mid, start + left});
        table.push_back({t1, start + left + right});
        return;
    }
    AppendRefined(cubic, t0, mid, left, depth + 1, table);
    AppendRefined(cubic, mid, t1, right, depth + 1, table);
}

std::vector<ArcLengthSample> BuildArcLengthTable(const SegmentCubic& cubic) {
    std::vector<ArcLengthSample> table{{0.0, 0.0}};
    for (int i = 0; i < kInitialIntervals; ++i) {
        const double t0 = static_cast<double>(i) / kInitialIntervals;
        const double t1 = static_cast<double>(i + 1) / kInitialIntervals;
        AppendRefined(cubic, t0, t1, ArcLength(cubic, t0, t1), 0, table);
    }
    return table;
}

// The parameter at which the arc length from table[i].t reaches remaining: Newton's method on
// the quadrature, kept inside the interval by bisection where a step would leave it.
double ParameterInInterval(const SegmentCubic& cubic, const ArcLengthSample& start,
                           const ArcLengthSample& end, double remaining) {
    constexpr int kMaxIterations = 60;
    constexpr double kLengthTolerance = 1e-11;  // pixels
    double low = start.t;
    double high = end.t;
    const double span = end.s - start.s;
    double t = span > 0.0 ? start.t + (end.t - start.t) * (remaining / span) : start.t;
    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        const double error = ArcLength(cubic, start.t, t) - remaining;
        if (std::fabs(error) <= kLengthTolerance) break;
        if (error < 0.0) {
            low = t;
        } else {
            high = t;
        }
        const double speed = Speed(cubic, t);
        double next = speed > 0.0 ? t - error / speed : low;
        if (!(next > low && next < high)) next = 0.5 * (low + high);
        if (next == t) break;
        t = next;
    }
    return t;
}

}  // namespace

MaskShape ShapeAt(const Mask& mask, double time_seconds) {
    const auto& keys = mask.keys;
    if (keys.empty()) return {};
    // The first key later than the time; the key before it is exact at its own time.
    const auto later = std::upper_bound(keys.begin(), keys.end(), time_seconds,
                                        [](double t, const MaskKey& key) { return t < key.time; });
    if (later == keys.begin()) return keys.front().shape;
    if (later == keys.end()) return keys.back().shape;
    const MaskKey& before = *(later - 1);
    // Keys are meant to share their vertex count; if two do not, there is nothing to pair
    // vertices with, and the earlier key holds until the later one takes over.
    if (before.shape.vertices.size() != later->shape.vertices.size()) return before.shape;
    const double u = (time_seconds - before.time) / (later->time - before.time);
    return Interpolate(before.shape, later->shape, u);
}

int32_t SegmentCount(const MaskShape& shape) {
    const auto count = static_cast<int32_t>(shape.vertices.size());
    if (shape.closed) return count;
    return std::max(count - 1, 0);
}

SegmentCubic SegmentControlPoints(const MaskShape& shape, int32_t segment) {
    const auto& vertices = shape.vertices;
    const MaskVertex& from = vertices[static_cast<std::size_t>(segment)];
    const MaskVertex& to = vertices[(static_cast<std::size_t>(segment) + 1) % vertices.size()];
    SegmentCubic cubic;
    cubic.control = {from.point,
                     {from.point.x + from.out_tangent.x, from.point.y + from.out_tangent.y},
                     {to.point.x + to.in_tangent.x, to.point.y + to.in_tangent.y},
                     to.point};
    cubic.straight = from.out_tangent.x == 0.0 && from.out_tangent.y == 0.0 &&
                     to.in_tangent.x == 0.0 && to.in_tangent.y == 0.0;
    return cubic;
}

SegmentPrep PrepareSegment(const MaskShape& shape, int32_t segment) {
    SegmentPrep prep;
    if (segment < 0 || segment >= SegmentCount(shape)) return prep;
    prep.cubic = SegmentControlPoints(shape, segment);
    const auto& p = prep.cubic.control;
    if (prep.cubic.straight) {
        const double dx = p[3].x - p[0].x;
        const double dy = p[3].y - p[0].y;
        prep.length = std::sqrt(dx * dx + dy * dy);
        return prep;
    }
    prep.table = BuildArcLengthTable(prep.cubic);
    prep.length = prep.table.back().s;
    return prep;
}

double SegmentLength(const SegmentPrep& prep) { return prep.length; }

Vec2 PointAtDistance(const SegmentPrep& prep, double distance) {
    const auto& p = prep.cubic.control;
    if (prep.length == 0.0 || distance <= 0.0) return p[0];
    if (distance > prep.length) return p[3];
    if (prep.cubic.straight) {
        // Written out per coordinate in this order, so that walks along straight edges land on
        // the same points as an independent computation of the same formula.
        return {p[0].x + (p[3].x - p[0].x) * (distance / prep.length),
                p[0].y + (p[3].y - p[0].y) * (distance / prep.length)};
    }
    if (!(distance < prep.length)) return p[3];
    const auto& table = prep.table;
    // The last sample at or before the distance; the table ends at the length, so one follows.
    const auto after =
        std::upper_bound(table.begin(), table.end(), distance,
                         [](double d, const ArcLengthSample& sample) { return d < sample.s; });
    const ArcLengthSample& start = *(after - 1);
    const double remaining = distance - start.s;
    if (remaining == 0.0) return Evaluate(prep.cubic, start.t);
    return Evaluate(prep.cubic, ParameterInInterval(prep.cubic, start, *after, remaining));
}

}  // namespace halvex::runtime::detail
