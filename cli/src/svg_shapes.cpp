// The basic shapes of SVG as outlines: rectangles with rounded corners, circles, ellipses,
// lines, polylines and polygons.
#include "svg_shapes.h"

#include <numbers>
#include <stdexcept>
#include <string>

#include "halvex/cli/path_files.h"
#include "svg_numbers.h"

namespace halvex::cli::svg {
namespace {

// A quarter turn in radians. Since y grows downwards, angles increase clockwise on the page: 0
// points right, kQuarter down, 2 * kQuarter left and -kQuarter up.
constexpr double kQuarter = std::numbers::pi / 2.0;

// Reads one element's attributes as lengths. It holds only references, so the lookup and the
// viewport must outlive it; BasicShapeOutline keeps it as a local for a single call.
class ShapeAttributes {
public:
    ShapeAttributes(const AttributeLookup& lookup, const Viewport& viewport)
        : lookup_(lookup), viewport_(viewport) {}

    // The attribute as a length in user units; fallback when it is absent or "auto".
    std::optional<double> Get(const char* name, Axis axis) const {
        // The range check throws inside this try on purpose: the handler puts the attribute's name
        // in front, so the message reads "width: out of range".
        try {
            const std::optional<Length> length = ParseLength(lookup_(name));
            if (!length) return std::nullopt;
            const double value = Resolve(*length, axis, viewport_);
            // NaN needs the isfinite test, because comparing it with kMaxCoordinate is false and
            // would let it through.
            if (!std::isfinite(value) || std::fabs(value) > kMaxCoordinate) {
                throw std::invalid_argument("out of range");
            }
            return value;
        } catch (const std::invalid_argument& error) {
            throw std::invalid_argument(std::string(name) + ": " + error.what());
        }
    }
    double Get(const char* name, Axis axis, double fallback) const {
        return Get(name, axis).value_or(fallback);
    }
    // A size that may not be negative.
    std::optional<double> Size(const char* name, Axis axis) const {
        // An absent size stays empty instead of becoming 0, because the rx and ry fallbacks must
        // tell "not given" from "given as 0".
        const std::optional<double> value = Get(name, axis);
        if (value && *value < 0.0) throw std::invalid_argument(std::string(name) + " is negative");
        return value;
    }

private:
    const AttributeLookup& lookup_;
    const Viewport& viewport_;
};

OutlineSegment Line(Vec2 end) { return {OutlineSegment::Kind::kLine, {}, {}, {}, end}; }

// The end point is passed in rather than computed from the angles, so corners meet exactly without
// cosine rounding. The caller must keep the two in agreement: end is where theta + sweep lands on
// the ellipse.
OutlineSegment Arc(Vec2 center, double rx, double ry, double theta, double sweep, Vec2 end) {
    OutlineSegment segment{OutlineSegment::Kind::kArc, {}, {}, {}, end};
    segment.arc = {center, rx, ry, 0.0, theta, sweep};
    return segment;
}

// An ellipse drawn from its rightmost point, clockwise on the page (y grows downwards).
Outline Ellipse(Vec2 center, double rx, double ry) {
    Outline outline;
    outline.start = {center.x + rx, center.y};
    // A single full turn whose end equals its start; only the sweep tells it from an arc of no
    // length.
    outline.segments.push_back(Arc(center, rx, ry, 0.0, 4 * kQuarter, outline.start));
    outline.closed = true;
    return outline;
}

// Expects rx at most width / 2 and ry at most height / 2, which BasicShapeOutline ensures; with
// larger radii the straight edges would run backwards.
Outline Rect(double x, double y, double width, double height, double rx, double ry) {
    Outline outline;
    outline.closed = true;
    // A radius of zero on either axis leaves no curve to draw, so the corners are sharp. Three
    // lines are enough, since closed stands for the fourth side.
    if (rx == 0.0 || ry == 0.0) {
        outline.start = {x, y};
        outline.segments = {Line({x + width, y}), Line({x + width, y + height}),
                            Line({x, y + height})};
        return outline;
    }
    // Clockwise from the top edge's left end, a quarter arc at each corner; straight edges
    // only where the corners leave some.
    const double right = x + width;
    const double bottom = y + height;
    outline.start = {x + rx, y};
    // Adds a line from the current end point unless it would have no length. With x = 0, width =
    // 10 and rx = 5, the top edge would go from 5 to 5, so it is dropped and the first arc begins
    // at outline.start.
    auto edge = [&](Vec2 end) {
        const Vec2 from = outline.segments.empty() ? outline.start : outline.segments.back().end;
        if (from.x != end.x || from.y != end.y) outline.segments.push_back(Line(end));
    };
    edge({right - rx, y});
    // Each theta points from the corner's center to where its arc begins: up for this corner, then
    // right, down and left for the next three, every sweep being one quarter.
    outline.segments.push_back(
        Arc({right - rx, y + ry}, rx, ry, -kQuarter, kQuarter, {right, y + ry}));
    edge({right, bottom - ry});
    outline.segments.push_back(
        Arc({right - rx, bottom - ry}, rx, ry, 0.0, kQuarter, {right - rx, bottom}));
    edge({x + rx, bottom});
    outline.segments.push_back(
        Arc({x + rx, bottom - ry}, rx, ry, kQuarter, kQuarter, {x, bottom - ry}));
    edge({x, y + ry});
    // Ends on outline.start itself, so the outline closes without a gap.
    outline.segments.push_back(
        Arc({x + rx, y + ry}, rx, ry, 2 * kQuarter, kQuarter, outline.start));
    return outline;
}

// Gathers a flat list of numbers first and pairs them up afterwards: "0 0 10 0 10 5" becomes the
// start (0, 0) and lines to (10, 0) and (10, 5). Leftover text throws, so a bad list yields no
// partial outline.
Outline Points(std::string_view text, bool closed) {
    NumberScanner scan(text);
    std::vector<double> numbers;
    while (scan.NumberAhead()) {
        const std::optional<double> number = scan.Number();
        if (!number) break;
        if (std::fabs(*number) > kMaxCoordinate)
            throw std::invalid_argument("points: coordinate out of range");
        // Tested before the push, so the list never holds more than 2 * kMaxVerticesPerShape
        // numbers however long the text is.
        if (numbers.size() >= 2 * kMaxVerticesPerShape)
            throw std::invalid_argument("has too many vertices");
        numbers.push_back(*number);
    }
    scan.SkipSeparators();
    if (!scan.AtEnd()) {
        throw std::invalid_argument("points: not a number at character " +
                                    std::to_string(scan.position() + 1));
    }
    // The even count is also what keeps numbers[i + 1] within range in the loop below.
    if (numbers.size() % 2 != 0)
        throw std::invalid_argument("points: an odd count of numbers, not x, y pairs");
    Outline outline;
    outline.closed = closed;
    if (numbers.empty()) return outline;
    outline.start = {numbers[0], numbers[1]};
    for (std::size_t i = 2; i < numbers.size(); i += 2)
        outline.segments.push_back(Line({numbers[i], numbers[i + 1]}));
    return outline;
}

}  // namespace

bool IsBasicShape(std::string_view element) {
    return element == "rect" || element == "circle" || element == "ellipse" || element == "line" ||
           element == "polyline" || element == "polygon";
}

// Any element not matched by name in the branches is read as a point list, so callers should ask
// IsBasicShape first.
std::optional<Outline> BasicShapeOutline(std::string_view element, const AttributeLookup& lookup,
                                         const Viewport& viewport) {
    const ShapeAttributes attributes(lookup, viewport);
    if (element == "rect") {
        const double width = attributes.Size("width", Axis::kX).value_or(0.0);
        const double height = attributes.Size("height", Axis::kY).value_or(0.0);
        if (width == 0.0 || height == 0.0) return std::nullopt;
        // A corner radius given on one axis only holds on both; neither reaches past the middle.
        std::optional<double> rx = attributes.Size("rx", Axis::kX);
        std::optional<double> ry = attributes.Size("ry", Axis::kY);
        // Copying comes before the limit to half the size. In a 20 by 6 rect, rx = 4 alone sets ry
        // to 4, and the limits then give 4 and 3. With neither given, both end up 0.
        if (!rx) rx = ry;
        if (!ry) ry = rx;
        return Rect(attributes.Get("x", Axis::kX, 0.0), attributes.Get("y", Axis::kY, 0.0), width,
                    height, std::min(rx.value_or(0.0), width / 2.0),
                    std::min(ry.value_or(0.0), height / 2.0));
    }
    const Vec2 center{attributes.Get("cx", Axis::kX, 0.0), attributes.Get("cy", Axis::kY, 0.0)};
    if (element == "circle") {
        // A circle's radius belongs to neither axis, hence kDiagonal where rx and ry use kX and
        // kY.
        const double r = attributes.Size("r", Axis::kDiagonal).value_or(0.0);
        if (r == 0.0) return std::nullopt;
        return Ellipse(center, r, r);
    }
    if (element == "ellipse") {
        std::optional<double> rx = attributes.Size("rx", Axis::kX);
        std::optional<double> ry = attributes.Size("ry", Axis::kY);
        if (!rx) rx = ry;
        if (!ry) ry = rx;
        // Both are empty only when neither was given, which counts as zero. Past this test both
        // hold positive values, as the dereferences below require.
        if (rx.value_or(0.0) == 0.0 || ry.value_or(0.0) == 0.0) return std::nullopt;
        return Ellipse(center, *rx, *ry);
    }
    if (element == "line") {
        Outline outline;
        outline.start = {attributes.Get("x1", Axis::kX, 0.0), attributes.Get("y1", Axis::kY, 0.0)};
        outline.segments.push_back(
            Line({attributes.Get("x2", Axis::kX, 0.0), attributes.Get("y2", Axis::kY, 0.0)}));
        return outline;
    }
    Outline outline = Points(lookup("points"), element == "polygon");
    if (outline.segments.empty()) return std::nullopt;  // fewer than two points draw nothing
    return outline;
}

}  // namespace halvex::cli::svg
