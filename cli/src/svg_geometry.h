// The two small grammars inside an SVG element: transform lists and path data. Both throw
// std::invalid_argument with what is wrong; the SVG reader adds the file and the element.
#pragma once

#include <string_view>

#include "halvex/runtime/mask.h"

namespace halvex::cli::svg {

// x' = a x + c y + e, y' = b x + d y + f, as SVG writes matrix(a b c d e f).
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    runtime::Vec2 Apply(runtime::Vec2 p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    // Tangents are offsets: only the linear part moves them.
    runtime::Vec2 ApplyLinear(runtime::Vec2 v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
};

// this then other: (first * second)(p) = first(second(p)).
Affine Compose(const Affine& first, const Affine& second);

// matrix, translate, scale, rotate, skewX and skewY, separated by blanks or commas.
Affine ParseTransformList(std::string_view text);

// One subpath of M/L/H/V/C/S/Q/T/Z, absolute and relative, as a mask shape in the path's own
// coordinates: closed when it ends in Z.
runtime::MaskShape ParsePathData(std::string_view text);

}  // namespace halvex::cli::svg
