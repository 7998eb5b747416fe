// Path files: the masks a user draws, as JSON (polygons, Bezier vertices with tangents, keys in
// frames) or SVG (every <path> in document order). Malformed files are refused with the file,
// the line or element, and what is wrong.
#pragma once

#include <string>
#include <string_view>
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

// By extension (.json, .svg), else by the first character ('{' or '<'). Throws CliError (bad
// input).
std::vector<runtime::Mask> ReadPathFile(const std::string& path);

// The parsers on text; label names the file in messages.
std::vector<runtime::Mask> ParseJsonPaths(std::string_view text, const std::string& label);
std::vector<runtime::Mask> ParseSvgPaths(std::string_view text, const std::string& label);

// SVG path data ("M 10 10 L 50 10 ..."), one mask per string, named as <path>s without an id
// are: "path 1", "path 2", ...
std::vector<runtime::Mask> ParseSvgPathData(const std::vector<std::string>& data, const std::string& label);

// "line L, column C" of a byte offset, for messages.
std::string LineAndColumn(std::string_view text, std::size_t offset);

}  // namespace halvex::cli
