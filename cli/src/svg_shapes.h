// SVG's basic shapes (rect, circle, ellipse, line, polyline, polygon) as outlines.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "svg_geometry.h"

namespace halvex::cli::svg {

// An attribute's text by name; empty when the element has none.
using AttributeLookup = std::function<std::string_view(const char*)>;

bool IsBasicShape(std::string_view element);

// The element's outline in its own user units, lengths with units and percentages of viewport
// resolved; empty when the shape draws nothing (no width, no radius, fewer than two points).
// Throws std::invalid_argument for a malformed or negative length or point list.
std::optional<Outline> BasicShapeOutline(std::string_view element, const AttributeLookup& lookup,
                                         const Viewport& viewport);

}  // namespace halvex::cli::svg
