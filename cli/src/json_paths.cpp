// The JSON path format:
//   {"masks": [{"name": "...", "closed": true, "points": [[x, y], ...]},
//              {"vertices": [...], "in_tangents": [...], "out_tangents": [...]},
//              {"keys": [{"frame": F, "points": [...]}, ...]}]}
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/path_files.h"
#include "halvex/cli/time_base.h"

namespace halvex::cli {
namespace {

using nlohmann::json;
using runtime::Mask;
using runtime::MaskKey;
using runtime::MaskShape;
using runtime::Vec2;

// Where in the document a value sits, for messages: masks[2] ("hair").keys[0].points[5].
class Reader {
public:
    explicit Reader(const std::string& label) : label_(label) {}

    // Always throws, so code after a failed check needs no else branch and may rely on what was
    // checked.
    [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
        throw BadInput(label_ + ": " + where + ": " + what);
    }

    Vec2 ReadPoint(const json& value, const std::string& where) const {
        // The size test must come before value[0] and value[1], since indexing a const array past
        // its end is undefined.
        if (!value.is_array() || value.size() != 2 || !value[0].is_number() ||
            !value[1].is_number()) {
            Fail(where, "expected [x, y], two numbers");
        }
        const double x = value[0].get<double>();
        const double y = value[1].get<double>();
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > kMaxCoordinate ||
            std::fabs(y) > kMaxCoordinate) {
            Fail(where, "coordinates must be finite and within +-1e9 pixels");
        }
        return {x, y};
    }

    // The caller must have checked that the key exists: at() would otherwise throw nlohmann's own
    // exception, which nothing in this class turns into BadInput.
    std::vector<Vec2> ReadPoints(const json& object, const char* key,
                                 const std::string& where) const {
        const json& list = object.at(key);
        const std::string at = where + "." + key;
        if (!list.is_array()) Fail(at, "expected a list of [x, y] points");
        // Checked before reserve and the loop, so an oversized list costs no further memory or
        // work.
        if (list.size() > kMaxVerticesPerShape) {
            Fail(at, std::to_string(list.size()) + " points is more than the " +
                         std::to_string(kMaxVerticesPerShape) + " a mask may have");
        }
        std::vector<Vec2> points;
        points.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            points.push_back(ReadPoint(list[i], at + "[" + std::to_string(i) + "]"));
        }
        return points;
    }

    // Accepts either the plain or the tangent form and returns at least one vertex. The closed
    // flag comes from the mask, as a shape does not read its own.
    MaskShape ReadShape(const json& object, bool closed, const std::string& where) const {
        const bool has_points = object.contains("points");
        const bool has_vertices = object.contains("vertices");
        if (has_points && has_vertices)
            Fail(where, "has both \"points\" and \"vertices\"; give one");
        if (!has_points && !has_vertices) Fail(where, "has no \"points\" or \"vertices\"");
        MaskShape shape;
        shape.closed = closed;
        if (has_points) {
            // Tangents next to "points" are refused rather than silently dropped.
            for (const char* key : {"in_tangents", "out_tangents"}) {
                if (object.contains(key))
                    Fail(where,
                         std::string("\"") + key + "\" belongs with \"vertices\", not \"points\"");
            }
            for (const Vec2& p : ReadPoints(object, "points", where))
                shape.vertices.push_back({p, {}, {}});
        } else {
            const std::vector<Vec2> vertices = ReadPoints(object, "vertices", where);
            // Both lists start with one default entry per vertex, so a list that is absent from
            // the input can still be indexed below.
            std::vector<Vec2> in(vertices.size());
            std::vector<Vec2> out(vertices.size());
            for (auto [key, target] :
                 {std::pair{"in_tangents", &in}, std::pair{"out_tangents", &out}}) {
                if (!object.contains(key)) continue;  // all corners on that side
                *target = ReadPoints(object, key, where);
                // The loop below indexes all three lists with one counter. Four vertices with
                // three tangents would read past the end, so the lengths must match exactly.
                if (target->size() != vertices.size()) {
                    Fail(where + "." + key, "has " + std::to_string(target->size()) +
                                                " entries for " + std::to_string(vertices.size()) +
                                                " vertices");
                }
            }
            for (std::size_t i = 0; i < vertices.size(); ++i)
                shape.vertices.push_back({vertices[i], in[i], out[i]});
        }
        // Catches an empty list in either form. ReadMask compares vertex counts only after this,
        // so each count it sees is above zero.
        if (shape.vertices.empty()) Fail(where, "has no vertices");
        return shape;
    }

    // The object is const, and operator[] on a const object is undefined for a missing key. That
    // is why each lookup here follows a contains() test.
    Mask ReadMask(const json& object, std::size_t index) const {
        std::string where = "masks[" + std::to_string(index) + "]";
        if (!object.is_object()) Fail(where, "expected an object");
        Mask mask;
        if (object.contains("name")) {
            if (!object["name"].is_string()) Fail(where + ".name", "expected a string");
            mask.name = object["name"].get<std::string>();
            where += " (\"" + mask.name + "\")";
        } else {
            // Unnamed masks count from one, so masks[0] becomes "mask 1".
            mask.name = "mask " + std::to_string(index + 1);
        }
        bool closed = true;
        if (object.contains("closed")) {
            if (!object["closed"].is_boolean()) Fail(where + ".closed", "expected true or false");
            closed = object["closed"].get<bool>();
        }
        if (!object.contains("keys")) {
            // A still mask is stored as a single key at time 0, the same form MaskText recognises
            // when it writes one without a frame.
            mask.keys.push_back({0.0, ReadShape(object, closed, where)});
            return mask;
        }
        if (object.contains("points") || object.contains("vertices")) {
            Fail(where, "has both \"keys\" and a still shape; give one");
        }
        const json& keys = object["keys"];
        if (!keys.is_array() || keys.empty()) Fail(where + ".keys", "expected a list of keys");
        if (keys.size() > kMaxKeysPerMask) Fail(where + ".keys", "too many keys");
        // Keeps each key's place in the document, since the sorting below loses it and the
        // duplicate message needs it.
        std::vector<std::pair<double, std::size_t>> frames;  // frame, key index
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const std::string at = where + ".keys[" + std::to_string(k) + "]";
            const json& key = keys[k];
            if (!key.is_object()) Fail(at, "expected an object");
            if (!key.contains("frame") || !key["frame"].is_number())
                Fail(at, "needs \"frame\", a number");
            const double frame = key["frame"].get<double>();
            // Negative and fractional frames pass; only the magnitude is limited, with 1e7 itself
            // still allowed.
            if (!std::isfinite(frame) || std::fabs(frame) > 1e7)
                Fail(at + ".frame", "must be a finite frame number");
            // A key may repeat the mask's own setting but not contradict it. The type test comes
            // first because get<bool>() throws on other types.
            if (key.contains("closed") &&
                (!key["closed"].is_boolean() || key["closed"].get<bool>() != closed)) {
                Fail(at + ".closed",
                     "every key of a mask is open or closed alike (set \"closed\" on the mask)");
            }
            MaskShape shape = ReadShape(key, closed, at);
            // Comparing with the first key alone is enough to make all counts equal. The first key
            // itself has nothing to be compared with.
            if (!mask.keys.empty() &&
                shape.vertices.size() != mask.keys.front().shape.vertices.size()) {
                Fail(at, "has " + std::to_string(shape.vertices.size()) +
                             " vertices where the first key has " +
                             std::to_string(mask.keys.front().shape.vertices.size()) +
                             "; keys interpolate vertex by vertex");
            }
            frames.push_back({frame, k});
            mask.keys.push_back({SecondsOfFrame(frame), std::move(shape)});
        }
        // Sorting brings equal frames together, with the lower key index first. Frames 10, 5, 10
        // become (5, 1), (10, 0), (10, 2), so the message names keys[2], the later of the two.
        std::sort(frames.begin(), frames.end());
        for (std::size_t i = 1; i < frames.size(); ++i) {
            if (frames[i].first == frames[i - 1].first) {
                Fail(where + ".keys[" + std::to_string(frames[i].second) + "]",
                     "repeats frame " + std::to_string(frames[i].first));
            }
        }
        // Keys may be listed in any order in the document; the returned mask has them by ascending
        // time. This waits until the messages that name a key by its index are done.
        std::sort(mask.keys.begin(), mask.keys.end(),
                  [](const MaskKey& a, const MaskKey& b) { return a.time < b.time; });
        return mask;
    }

private:
    // Only a reference, so the label must outlive the reader.
    const std::string& label_;
};

// nlohmann's messages start with "[json.exception.parse_error.101] parse error at line L,
// column C: "; we say where ourselves.
std::string SyntaxMessage(std::string what) {
    if (!what.empty() && what.front() == '[') {
        const std::size_t end = what.find("] ");
        if (end != std::string::npos) what.erase(0, end + 2);
    }
    if (what.rfind("parse error", 0) == 0) {
        const std::size_t colon = what.find(": ");
        if (colon != std::string::npos) what.erase(0, colon + 2);
    }
    return what;
}

}  // namespace

// Returns the masks in document order, or throws at the first problem found, so a caller never
// gets a partial list.
std::vector<Mask> ParseJsonPaths(std::string_view text, const std::string& label) {
    json document;
    try {
        // Refuse deep nesting while parsing, before the tree is built.
        json::parser_callback_t limit_depth = [&](int depth, json::parse_event_t, json&) {
            // The exception leaves json::parse at once, so the rest of the text is not read.
            // Returning true keeps the parsed element in the tree.
            if (depth > kMaxNesting)
                throw BadInput(label + ": nested more than " + std::to_string(kMaxNesting) +
                               " levels deep");
            return true;
        };
        document = json::parse(text.begin(), text.end(), limit_depth);
    } catch (const json::parse_error& error) {
        // error.byte counts from one, so byte 5 is offset 4. Zero means no known position and is
        // kept, as subtracting from it would wrap to a huge unsigned offset.
        throw BadInput(label + ": " + LineAndColumn(text, error.byte == 0 ? 0 : error.byte - 1) +
                       ": " + SyntaxMessage(error.what()));
    } catch (const json::exception& error) {
        throw BadInput(label + ": " + SyntaxMessage(error.what()));  // e.g. a number beyond double
    }
    Reader reader(label);
    // These checks build on each other: contains() must find "masks" before the const lookup, and
    // the list must be an array before its size counts masks.
    if (!document.is_object()) reader.Fail("the document", "expected an object {\"masks\": [...]}");
    if (!document.contains("masks")) reader.Fail("the document", "has no \"masks\" list");
    const json& masks = document["masks"];
    if (!masks.is_array()) reader.Fail("masks", "expected a list");
    // The limit comes before reserve, so the document cannot dictate the size of the allocation.
    if (masks.size() > kMaxMasks)
        reader.Fail("masks", "more than " + std::to_string(kMaxMasks) + " masks");
    std::vector<Mask> result;
    result.reserve(masks.size());
    for (std::size_t i = 0; i < masks.size(); ++i) result.push_back(reader.ReadMask(masks[i], i));
    return result;
}

}  // namespace halvex::cli
