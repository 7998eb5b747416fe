/*
 * Finds the reason why a frame was not keyed, from its two chosen mask paths, its size and its
 * time. The session overload of WhyNotKeyed gathers these into a KeyedFrame and the other overload
 * decides. That one turns each path id into a Probe, samples the usable masks at the frame's time,
 * flattens them to polygons and tests those for area, position and containment. The tests run in a
 * fixed order and the first that holds supplies the text, so moving one changes which cause is
 * named. An empty result means there is nothing to explain.
 */
#include "halvex/cli/key_report.h"

#include <algorithm>
#include <cmath>

#include "halvex/cli/effect_session.h"
#include "halvex/cli/time_base.h"

namespace halvex::cli {
namespace {

using runtime::Mask;
using runtime::MaskShape;
using runtime::Vec2;

// The outline of a shape as a polygon: straight segments as they are, curves in 16 chords.
std::vector<Vec2> Polygon(const MaskShape& shape) {
    // The first vertex goes in once and each segment then adds its end, so a closed shape repeats
    // its first point. The edge of zero length this makes adds nothing to the area or the winding.
    std::vector<Vec2> points;
    const std::size_t n = shape.vertices.size();
    // A closed shape has one more segment than an open one, leading back to vertex 0. The test of
    // n keeps n - 1 from wrapping round when there are no vertices.
    const std::size_t segments = shape.closed ? n : (n > 0 ? n - 1 : 0);
    if (n > 0) points.push_back(shape.vertices[0].point);
    for (std::size_t k = 0; k < segments; ++k) {
        const auto& from = shape.vertices[k];
        const auto& to = shape.vertices[(k + 1) % n];
        // Tangents are offsets from their vertex. With both at zero the control points fall on the
        // ends and the curve is its own chord, so one step is enough.
        const bool straight = from.out_tangent.x == 0 && from.out_tangent.y == 0 &&
                              to.in_tangent.x == 0 && to.in_tangent.y == 0;
        const Vec2 c1{from.point.x + from.out_tangent.x, from.point.y + from.out_tangent.y};
        const Vec2 c2{to.point.x + to.in_tangent.x, to.point.y + to.in_tangent.y};
        const int steps = straight ? 1 : 16;
        // Starts at 1 because the segment's start is already in the list. At the last step t is 1
        // and the weights are 0, 0, 0, 1, which lands on the end vertex.
        for (int i = 1; i <= steps; ++i) {
            const double t = static_cast<double>(i) / steps;
            const double u = 1 - t;
            const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
            points.push_back({w0 * from.point.x + w1 * c1.x + w2 * c2.x + w3 * to.point.x,
                              w0 * from.point.y + w1 * c1.y + w2 * c2.y + w3 * to.point.y});
        }
    }
    return points;
}

// The shoelace sum, halved and stripped of its sign so that the drawing direction does not matter.
// The square (0,0) (2,0) (2,2) (0,2) sums to 0 + 4 + 4 + 0 = 8, an area of 4. An empty polygon
// gives 0.
double Area(const std::vector<Vec2>& polygon) {
    double twice = 0.0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Vec2& a = polygon[i];
        const Vec2& b = polygon[(i + 1) % polygon.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return std::fabs(twice) / 2.0;
}

// Nonzero winding, as the host fills masks.
bool Contains(const std::vector<Vec2>& polygon, Vec2 p) {
    int winding = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Vec2& a = polygon[i];
        const Vec2& b = polygon[(i + 1) % polygon.size()];
        // The sign tells on which side of the edge's line p lies; 0 is on the line.
        const double side = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
        // An edge counts only if p.y is within its span, lower end included and upper end not, so
        // a vertex at the height of p is not counted for both its edges. For p (1,1) in the square
        // of side 2 from the origin, only the edge at x = 2 counts and the winding is 1.
        if (a.y <= p.y && b.y > p.y && side > 0) ++winding;
        if (a.y > p.y && b.y <= p.y && side < 0) --winding;
    }
    return winding != 0;
}

// Tests polygons against the rectangle from 0,0 to width, height. It holds a reference, so the
// KeyedFrame must outlive it.
class Frame {
public:
    explicit Frame(const KeyedFrame& frame) : frame_(frame) {}

    // The shape reaches round the whole frame: its corner pixels inside, none of its outline
    // within.
    bool Encloses(const std::vector<Vec2>& polygon) const {
        const double w = frame_.width;
        const double h = frame_.height;
        for (const Vec2 corner :
             {Vec2{0.5, 0.5}, Vec2{w - 0.5, 0.5}, Vec2{w - 0.5, h - 0.5}, Vec2{0.5, h - 0.5}}) {
            if (!Contains(polygon, corner)) return false;
        }
        // Holding the four corners is not enough: a shape can do so and still dip into the frame
        // between them, which leaves room for background.
        return std::none_of(polygon.begin(), polygon.end(), [&](Vec2 p) {
            return p.x > 0.5 && p.x < w - 0.5 && p.y > 0.5 && p.y < h - 0.5;
        });
    }
    // Compares bounding boxes, so true means the polygon has no area in the frame, while a
    // slanting shape that passes a corner may still give false. Touching an edge counts as a miss.
    bool Misses(const std::vector<Vec2>& polygon) const {
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const Vec2& p : polygon) {
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
        return x1 <= 0 || y1 <= 0 || x0 >= frame_.width || y0 >= frame_.height;
    }

private:
    const KeyedFrame& frame_;
};

// A path parameter's mask as the effect finds it.
struct Probe {
    // Counts from 1; an id below that names no mask.
    int32_t id = 0;
    // Points into the frame's mask list, which owns it; null if the id names none.
    const Mask* mask = nullptr;
    bool closed = false;
    bool usable() const { return mask != nullptr && closed; }
};

Probe ProbeOf(const KeyedFrame& frame, int32_t id) {
    Probe probe;
    probe.id = id;
    // An id out of range keeps its number in the probe but gets no mask. Otherwise id 1 is element
    // 0.
    if (id < 1 || static_cast<std::size_t>(id) > frame.masks->size()) return probe;
    probe.mask = &(*frame.masks)[static_cast<std::size_t>(id) - 1];
    // Whether the path is closed is read from its first key, whatever the frame's time. A mask
    // without keys counts as not closed.
    probe.closed = !probe.mask->keys.empty() && probe.mask->keys.front().shape.closed;
    return probe;
}

// Reads the mask's name, so the probe must have a mask.
std::string Named(const Probe& probe) {
    return "mask " + std::to_string(probe.id) + " \"" + probe.mask->name + "\"";
}

std::string Unusable(const char* parameter, const Probe& probe) {
    if (probe.mask == nullptr) return std::string("\"") + parameter + "\" names no mask";
    return std::string("\"") + parameter + "\" is " + Named(probe) +
           ", an open path (only a closed one encloses anything)";
}

// Why a closed shape keys nothing by itself, if it shows.
std::optional<std::string> ShapeFault(const std::string& what, const std::vector<Vec2>& polygon,
                                      const Frame& frame, std::size_t vertices) {
    // Area comes first, so an empty or collapsed shape is named as such wherever it lies. The
    // limit is half a square pixel. The vertex count is the shape's own, since a closed curve of 2
    // vertices has 33 polygon points.
    if (Area(polygon) < 0.5) {
        return what + " encloses no area" +
               (vertices <= 2 ? " (it has " + std::to_string(vertices) +
                                    (vertices == 1 ? " point)" : " points)")
                              : "");
    }
    if (frame.Misses(polygon)) return what + " lies outside the frame";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> WhyNotKeyed(const KeyedFrame& keyed) {
    const Probe inside = ProbeOf(keyed, keyed.inside);
    const Probe outside = ProbeOf(keyed, keyed.outside);
    int usable = inside.usable() + outside.usable();
    // One mask given for both parameters is a single path, and goes to the branch for one.
    if (usable == 2 && inside.id == outside.id) usable = 1;
    // Stands before the test of succeeded, so a frame without a closed path is reported whatever
    // the render said.
    if (usable == 0) {
        if (keyed.masks->empty()) return "the layer has no masks (give --paths or --trimap)";
        return "no closed inside or outside path: " + Unusable("Foreground (Inside)", inside) +
               "; " + Unusable("Background (Outside)", outside);
    }
    if (keyed.succeeded) return std::nullopt;

    const Frame frame(keyed);
    // Dereferences the mask, so it is for usable probes only.
    auto shape_of = [&](const Probe& probe) {
        return runtime::MaskShapeAt(*probe.mask, keyed.time);
    };
    const std::string generic =
        "the paths leave no certain foreground, certain background or uncertain band";
    if (usable == 1) {
        const Probe& only = inside.usable() ? inside : outside;
        const MaskShape shape = shape_of(only);
        const std::vector<Vec2> polygon = Polygon(shape);
        const std::string what = Named(only) + ", the one closed path,";
        if (auto fault = ShapeFault(what, polygon, frame, shape.vertices.size())) return fault;
        if (frame.Encloses(polygon))
            return what + " encloses the whole frame: nothing lies outside it to be background";
        return generic;
    }
    const MaskShape inside_shape = shape_of(inside);
    const MaskShape outside_shape = shape_of(outside);
    const std::vector<Vec2> in = Polygon(inside_shape);
    const std::vector<Vec2> out = Polygon(outside_shape);
    const std::string inside_what = "the inside path, " + Named(inside) + ",";
    const std::string outside_what = "the outside path, " + Named(outside) + ",";
    if (auto fault = ShapeFault(inside_what, in, frame, inside_shape.vertices.size())) return fault;
    if (auto fault = ShapeFault(outside_what, out, frame, outside_shape.vertices.size()))
        return fault;
    // Runs before the frame tests, so a swapped pair is reported as swapped even if the inside
    // path goes round the whole frame. An empty outside polygon would pass all_of, but ShapeFault
    // has already returned for its zero area.
    if (std::all_of(out.begin(), out.end(), [&](Vec2 p) { return Contains(in, p); })) {
        return inside_what + " encloses the outside path, " + Named(outside) +
               ": were they given the other way " +
               "round? (--set \"Foreground (Inside)=" + std::to_string(outside.id) +
               "\" --set \"Background (Outside)=" + std::to_string(inside.id) + "\")";
    }
    if (frame.Encloses(out))
        return outside_what + " encloses the whole frame: nothing lies outside it to be background";
    if (frame.Encloses(in))
        return inside_what + " encloses the whole frame: nothing lies outside it to be background";
    return generic;
}

// The path ids are read back from the effect's current parameters, so call this while they still
// hold the values the result was rendered with.
std::optional<std::string> WhyNotKeyed(EffectSession& session, const runtime::CallResult& result,
                                       int32_t frame, int32_t width, int32_t height) {
    KeyedFrame keyed;
    keyed.masks = &session.host().masks();
    keyed.inside =
        session.effect().param(session.panel().Find("Foreground (Inside)").index).u.path.path_id;
    keyed.outside =
        session.effect().param(session.panel().Find("Background (Outside)").index).u.path.path_id;
    keyed.time = SecondsOfFrame(frame);
    keyed.width = width;
    keyed.height = height;
    keyed.succeeded = (result.out.out_flags & kOutFlagRenderSucceeded) != 0;
    return WhyNotKeyed(keyed);
}

}  // namespace halvex::cli
