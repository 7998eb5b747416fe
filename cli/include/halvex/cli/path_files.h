// Path files: the masks a user draws, as JSON (polygons, Bezier vertices with tangents, keys in
// frames, all in the plate's pixels) or SVG as vector editors save it (its user units mapped onto
// the plate). Malformed files are refused with the file, the line or element, and what is wrong.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "halvex/runtime/mask.h"

namespace halvex::cli {

// Limits that keep a hostile file from exhausting memory or the stack.
inline constexpr std::size_t kMaxPathFileBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxMasks = 10000;
inline constexpr std::size_t kMaxVerticesPerShape = 1000000;
inline constexpr std::size_t kMaxKeysPerMask = 100000;
inline constexpr int kMaxNesting = 64;
inline constexpr double kMaxCoordinate = 1e9;

// The plate the masks are drawn on: its display window, in pixels. Paths are in its pixel
// coordinates, (0, 0) its top left corner.
struct PlateSize {
    int32_t width = 0;
    int32_t height = 0;
    auto operator<=>(const PlateSize&) const = default;
};

// The whole file, refused when missing, a folder or beyond kMaxPathFileBytes.
std::string ReadPathFileText(const std::string& path);

// By extension (.json, .svg), else by the first character ('{' or '<'). notes, when given,
// receives what the reader decided that a user may want to know (a page stretched onto the
// plate, elements it does not take as masks). Throws CliError (bad input).
std::vector<runtime::Mask> ReadPathFile(const std::string& path, PlateSize plate,
                                        std::vector<std::string>* notes = nullptr);

// The parsers on text; label names the file in messages.
std::vector<runtime::Mask> ParseJsonPaths(std::string_view text, const std::string& label);

// Every shape that the drawing shows is a mask, in document order: <path>, <rect> (with rx and
// ry), <circle>, <ellipse>, <line>, <polyline> and <polygon>, with the transforms of the
// element and its groups. Hidden elements (display:none, visibility:hidden) and everything
// inside <defs>, <clipPath>, <mask>, <marker>, <symbol> and <pattern> are not masks. Arcs,
// circles, ellipses and rounded corners become cubic segments within 0.001 plate pixel of the
// true curve. A mask's name is its editor label (inkscape:label, Illustrator's data-name), else
// its id, else the element and its mask number ("rect 3").
//
// User units map onto the plate: when the drawing holds an <image> (the plate placed under it,
// embedded or linked), the first shown image's rectangle is the plate, whatever the page.
// Otherwise the page (width and height with their units; the plate's own size where they are
// missing or percentages) is the plate, and the viewBox with preserveAspectRatio places the
// user units on the page.
std::vector<runtime::Mask> ParseSvgPaths(std::string_view text, const std::string& label,
                                         PlateSize plate,
                                         std::vector<std::string>* notes = nullptr);

// SVG path data ("M 10 10 L 50 10 ..."), one mask per string, in pixels, named as <path>s
// without an id are: "path 1", "path 2", ...
std::vector<runtime::Mask> ParseSvgPathData(const std::vector<std::string>& data,
                                            const std::string& label);

// A path file read and checked once, then mapped onto plates of any size: JSON masks are in
// pixels already; an SVG drawing is read again for each new plate size.
class PathFile {
public:
    // Throws CliError (bad input) for a missing or malformed file, before any plate is known.
    static PathFile Read(const std::string& path);
    static PathFile FromText(std::string text, const std::string& label);

    // The masks on a plate of that size. Notes of a size not seen before are added to notes().
    const std::vector<runtime::Mask>& MasksOn(PlateSize plate);
    const std::vector<std::string>& notes() const { return notes_; }
    const std::string& label() const { return label_; }

private:
    enum class Kind { kJson, kSvg };
    Kind kind_ = Kind::kJson;
    std::string label_;
    std::string text_;  // an SVG drawing's text
    std::vector<runtime::Mask> json_masks_;
    std::map<PlateSize, std::vector<runtime::Mask>> svg_masks_;
    std::vector<std::string> notes_;
};

// "line L, column C" of a byte offset, for messages.
std::string LineAndColumn(std::string_view text, std::size_t offset);

}  // namespace halvex::cli
