// Path files written the way ParseJsonPaths and ParseSvgPaths read them back: the JSON file
// keeps every mask with its keys and the panel's values by name; the SVG file holds the
// shapes at one time, for vector editors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "halvex/runtime/mask.h"

namespace halvex::cli {

// A panel value as --set takes it: {"Edge Feather", "1.5"}, {"Invert Extraction", "on"},
// {"Foreground (Inside)", "inside"}.
using SavedParam = std::pair<std::string, std::string>;

// {"masks": [...], "params": {...}} with one mask to a line (a keyed mask one key to a line).
// A shape without tangents is written as "points", others as "vertices" with both tangent
// lists; a mask with one key at time 0 as a still shape, others as "keys" in frames.
// Values that read as plain numbers are written as numbers, on and off as true and false,
// anything else as text. extra_json, when not empty, is a JSON value (the caller's own)
// written under extra_key.
std::string JsonPathsText(const std::vector<runtime::Mask>& masks,
                          const std::vector<SavedParam>& params, std::string_view extra_key = {},
                          std::string_view extra_json = {});

// <svg> of width x height user units (one to a pixel) with one <path> per mask, shaped as at
// time_seconds: its id is the mask's name, a closed mask ends in Z.
std::string SvgPathsText(const std::vector<runtime::Mask>& masks, double time_seconds,
                         int32_t width, int32_t height);

// The shortest decimal that reads back to the same double: 0.5 -> "0.5", 3 -> "3".
std::string ShortestNumber(double value);

}  // namespace halvex::cli
