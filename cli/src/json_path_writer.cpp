/*
 * Builds the JSON text by joining strings, so key order and line breaks are set here, and nlohmann
 * is used only to escape strings. JsonPathsText passes each mask to MaskText, which writes either
 * one still shape or a list of keys and leaves the vertices to ShapeFields. Coordinates and frames
 * end in ShortestNumber, which keeps the exact double. Parameter values take their own way through
 * ValueJson. The functions share no state.
 */
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "halvex/cli/path_writer.h"
#include "halvex/cli/time_base.h"
#include "halvex/cli/value_text.h"

namespace halvex::cli {
namespace {

using runtime::Mask;
using runtime::MaskShape;
using runtime::Vec2;

// dump() adds the quotes and escapes, and throws on text that is not valid UTF-8.
std::string Quoted(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

std::string PointText(Vec2 p) {
    return "[" + ShortestNumber(p.x) + ", " + ShortestNumber(p.y) + "]";
}

// Pick chooses one vector of each vertex, so lists made from one shape have equal length and
// matching order.
template <typename Pick>
std::string PointList(const MaskShape& shape, Pick pick) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.vertices.size(); ++i) {
        if (i > 0) text += ", ";
        text += PointText(pick(shape.vertices[i]));
    }
    return text + "]";
}

bool IsZero(Vec2 v) { return v.x == 0.0 && v.y == 0.0; }

// "points": [...] for a polygon, else the vertices with both tangent lists.
std::string ShapeFields(const MaskShape& shape) {
    bool corners_only = true;
    for (const runtime::MaskVertex& v : shape.vertices) {
        corners_only = corners_only && IsZero(v.in_tangent) && IsZero(v.out_tangent);
    }
    if (corners_only)
        return "\"points\": " + PointList(shape, [](const auto& v) { return v.point; });
    return "\"vertices\": " + PointList(shape, [](const auto& v) { return v.point; }) +
           ", \"in_tangents\": " + PointList(shape, [](const auto& v) { return v.in_tangent; }) +
           ", \"out_tangents\": " + PointList(shape, [](const auto& v) { return v.out_tangent; });
}

// Keys hold seconds; the file holds frames. A whole frame is written as one, so that it reads
// back to the very same time.
std::string FrameText(double seconds) {
    const double frame = seconds * static_cast<double>(kTimeScale);
    const double whole = std::round(frame);
    // The product can land a hair beside a whole frame, say 6.9999999999 for 7. The 7 is written
    // only if it converts back to exactly these seconds; otherwise the unrounded frame is.
    if (std::fabs(frame - whole) < 1e-6 && SecondsOfFrame(whole) == seconds)
        return ShortestNumber(whole);
    return ShortestNumber(frame);
}

std::string MaskText(const Mask& mask) {
    const bool closed = mask.keys.empty() || mask.keys.front().shape.closed;
    std::string text =
        "{\"name\": " + Quoted(mask.name) + ", \"closed\": " + (closed ? "true" : "false");
    // Only a lone key at exactly time 0 may drop its frame, because ReadMask gives a still shape
    // time 0. A lone key at any other time needs the list.
    if (mask.keys.size() == 1 && mask.keys.front().time == 0.0) {
        return text + ", " + ShapeFields(mask.keys.front().shape) + "}";
    }
    text += ", \"keys\": [";
    for (std::size_t k = 0; k < mask.keys.size(); ++k) {
        text += k == 0 ? "\n      " : ",\n      ";
        text += "{\"frame\": " + FrameText(mask.keys[k].time) + ", " +
                ShapeFields(mask.keys[k].shape) + "}";
    }
    return text + "]}";
}

std::string ValueJson(const std::string& value) {
    if (value == "on") return "true";
    if (value == "off") return "false";
    // A number only when it is written exactly as the reader gives it back, so that a value
    // read, written and read again is the same text.
    if (const std::optional<double> number = ParseValueText(value)) {
        // If "1.50" parses as 1.5, it prints as "1.5", differs from the input and so stays a
        // quoted string.
        if (ShortestNumber(*number) == value) return value;
    }
    return Quoted(value);
}

}  // namespace

std::string ShortestNumber(double value) {
    if (value == 0.0) return "0";  // also for -0
    char buffer[32];
    // Without a precision, to_chars gives the shortest text that parses back to the same double.
    // That is at most 24 characters, so the buffer cannot run out.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string JsonPathsText(const std::vector<Mask>& masks, const std::vector<SavedParam>& params,
                          std::string_view extra_key, std::string_view extra_json) {
    std::string text = "{\n  \"masks\": [";
    for (std::size_t i = 0; i < masks.size(); ++i) {
        text += i == 0 ? "\n    " : ",\n    ";
        text += MaskText(masks[i]);
    }
    text += masks.empty() ? "]" : "\n  ]";
    if (!params.empty()) {
        text += ",\n  \"params\": {";
        for (std::size_t i = 0; i < params.size(); ++i) {
            text += i == 0 ? "\n    " : ",\n    ";
            text += Quoted(params[i].first) + ": " + ValueJson(params[i].second);
        }
        text += "\n  }";
    }
    // extra_json is inserted unescaped and must already be a complete JSON value. If either part
    // is empty, both are left out.
    if (!extra_key.empty() && !extra_json.empty()) {
        text += ",\n  " + Quoted(extra_key) + ": " + std::string(extra_json);
    }
    return text + "\n}\n";
}

}  // namespace halvex::cli
