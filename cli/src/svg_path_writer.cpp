#include <string>

#include "halvex/cli/path_writer.h"

namespace halvex::cli {
namespace {

using runtime::MaskShape;
using runtime::MaskVertex;
using runtime::Vec2;

std::string XmlEscaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string Pair(Vec2 p) { return ShortestNumber(p.x) + " " + ShortestNumber(p.y); }

Vec2 Plus(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }

// One segment from a to b: a line between two corners, else the cubic through both tangents.
std::string Segment(const MaskVertex& a, const MaskVertex& b) {
    const bool straight = a.out_tangent.x == 0.0 && a.out_tangent.y == 0.0 &&
                          b.in_tangent.x == 0.0 && b.in_tangent.y == 0.0;
    if (straight) return " L " + Pair(b.point);
    return " C " + Pair(Plus(a.point, a.out_tangent)) + " " + Pair(Plus(b.point, b.in_tangent)) +
           " " + Pair(b.point);
}

std::string PathData(const MaskShape& shape) {
    const auto& v = shape.vertices;
    if (v.empty()) return "";
    std::string d = "M " + Pair(v.front().point);
    for (std::size_t i = 1; i < v.size(); ++i) d += Segment(v[i - 1], v[i]);
    // The closing segment is drawn out, so that its tangents survive; the reader folds the
    // vertex it returns to into the first.
    if (shape.closed && v.size() > 1) d += Segment(v.back(), v.front()) + " Z";
    if (shape.closed && v.size() == 1) d += " Z";
    return d;
}

}  // namespace

std::string SvgPathsText(const std::vector<runtime::Mask>& masks, double time_seconds,
                         int32_t width, int32_t height) {
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "width=\"" +
        w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\">\n";
    for (const runtime::Mask& mask : masks) {
        const MaskShape shape = runtime::MaskShapeAt(mask, time_seconds);
        text += "  <path id=\"" + XmlEscaped(mask.name) + "\" d=\"" + PathData(shape) +
                "\" fill=\"none\" stroke=\"#000\"/>\n";
    }
    return text + "</svg>\n";
}

}  // namespace halvex::cli
