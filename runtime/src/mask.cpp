#include "halvex/runtime/mask.h"

#include <utility>

#include "path_geometry.h"

namespace halvex::runtime {

Mask PolygonMask(std::string name, const std::vector<Vec2>& points, bool closed) {
    MaskShape shape;
    shape.closed = closed;
    shape.vertices.reserve(points.size());
    for (const Vec2& point : points) shape.vertices.push_back({point, {}, {}});
    Mask mask;
    mask.name = std::move(name);
    mask.keys.push_back({0.0, std::move(shape)});
    return mask;
}

MaskShape MaskShapeAt(const Mask& mask, double time_seconds) {
    return detail::ShapeAt(mask, time_seconds);
}

}  // namespace halvex::runtime
