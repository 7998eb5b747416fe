// Masks as our host keeps them on a layer: closed or open Bezier paths, keyframed in time.
// Mask n (1-based) of a layer answers to path identifier n.
#pragma once

#include <string>
#include <vector>

namespace halvex::runtime {

struct Vec2 {
    double x = 0.0;
    double y = 0.0;
};

// Tangents are offsets from the vertex; both zero make a corner.
struct MaskVertex {
    Vec2 point;
    Vec2 in_tangent;
    Vec2 out_tangent;
};

// Segment k runs from vertex k to vertex k + 1 as the cubic
// (v_k, v_k + out_k, v_{k+1} + in_{k+1}, v_{k+1}); a closed shape also runs from the last
// vertex back to the first.
struct MaskShape {
    std::vector<MaskVertex> vertices;
    bool closed = true;
};

// A shape at a time in seconds (the host's current time divided by its time scale).
struct MaskKey {
    double time = 0.0;
    MaskShape shape;
};

// One key is a still mask. Between keys vertices and tangents interpolate linearly; before
// the first key and after the last the nearest key holds. Keys are sorted by time and share
// their vertex count and closedness.
struct Mask {
    std::string name;
    std::vector<MaskKey> keys;
};

// The mask's shape at a time in seconds, as the host's path services give it to an effect.
MaskShape MaskShapeAt(const Mask& mask, double time_seconds);

// A polygon as a still mask: corners only.
Mask PolygonMask(std::string name, const std::vector<Vec2>& points, bool closed = true);

}  // namespace halvex::runtime
