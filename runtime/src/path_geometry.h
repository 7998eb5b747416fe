// The geometry behind the host's path services: a mask's shape at a time, its segments as
// cubic Beziers, and arc length along each segment.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "halvex/runtime/mask.h"

namespace halvex::runtime::detail {

// The shape of a mask at a time in seconds: vertices and tangents interpolate linearly between
// the two keys around the time; outside the keyed range the nearest key holds. A mask without
// keys has an empty shape.
MaskShape ShapeAt(const Mask& mask, double time_seconds);

// Closed: one segment per vertex (the last closes the loop). Open: one fewer, never negative.
int32_t SegmentCount(const MaskShape& shape);

// The control points (v_k, v_k + out_k, v_{k+1} + in_{k+1}, v_{k+1}) of segment k, and whether
// both of its tangents are zero, which makes it a straight line.
struct SegmentCubic {
    std::array<Vec2, 4> control;
    bool straight = true;
};

// segment must lie in 0 .. SegmentCount(shape) - 1.
SegmentCubic SegmentControlPoints(const MaskShape& shape, int32_t segment);

// Arc length s reached at curve parameter t.
struct ArcLengthSample {
    double t = 0.0;
    double s = 0.0;
};

// Everything that length and point queries on one segment need. For a curve, the table holds
// breakpoints from (0, 0) to (1, length), fine enough that Gauss-Legendre quadrature between
// neighbours is accurate far below the 1e-3 pixel we promise.
struct SegmentPrep {
    SegmentCubic cubic;
    double length = 0.0;
    std::vector<ArcLengthSample> table;
};

// segment outside 0 .. SegmentCount(shape) - 1 gives an empty preparation: length 0, every point
// at the origin. The path service refuses such indices before it gets here.
SegmentPrep PrepareSegment(const MaskShape& shape, int32_t segment);

double SegmentLength(const SegmentPrep& prep);

// The point at arc length distance from the segment's start; distances below 0 give the start,
// distances beyond the length the end.
Vec2 PointAtDistance(const SegmentPrep& prep, double distance);

}  // namespace halvex::runtime::detail
