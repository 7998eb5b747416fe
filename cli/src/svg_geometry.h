// The geometry inside an SVG document: affine transforms, outlines as the document draws them
// (lines, cubics and elliptical arcs), and the small grammars that describe them: transform
// lists, path data, lengths with units, viewBox and preserveAspectRatio. Everything throws
// std::invalid_argument with what is wrong; the SVG reader adds the file and the element.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "halvex/runtime/mask.h"

namespace halvex::cli::svg {

using runtime::Vec2;

inline Vec2 operator+(Vec2 p, Vec2 q) { return {p.x + q.x, p.y + q.y}; }
inline Vec2 operator-(Vec2 p, Vec2 q) { return {p.x - q.x, p.y - q.y}; }
inline Vec2 operator*(double s, Vec2 p) { return {s * p.x, s * p.y}; }

// x' = a x + c y + e, y' = b x + d y + f, as SVG writes matrix(a b c d e f).
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    Vec2 Apply(Vec2 p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    // Tangents are offsets: only the linear part moves them.
    Vec2 ApplyLinear(Vec2 v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
    // The most the transform stretches any offset: the largest singular value of its linear part.
    double MaxStretch() const;
};

// this then other: (first * second)(p) = first(second(p)).
Affine Compose(const Affine& first, const Affine& second);
Affine Translation(double x, double y);
Affine Scaling(double x, double y);
// Empty when the transform flattens the plane (no area), or is not finite.
std::optional<Affine> Inverse(const Affine& m);

// matrix, translate, scale, rotate, skewX and skewY, separated by blanks or commas.
Affine ParseTransformList(std::string_view text);

// The part of an ellipse from angle theta to theta + sweep (radians; the sign gives the
// direction) on the ellipse of radii rx, ry about center, turned by phi (radians).
struct EllipticalArc {
    Vec2 center;
    double rx = 0, ry = 0, phi = 0;
    double theta = 0, sweep = 0;
};

// One piece of an outline, from the end of the previous piece (or the outline's start) to end.
struct OutlineSegment {
    enum class Kind { kLine, kCubic, kArc };
    Kind kind = Kind::kLine;
    Vec2 c1, c2;  // the cubic's control points
    EllipticalArc arc;
    Vec2 end;  // exact, also for an arc: its last cubic ends here
};

// A shape as the document draws it, in its own user units: one subpath.
struct Outline {
    Vec2 start;
    std::vector<OutlineSegment> segments;
    bool closed = false;
};

// How far the cubics that stand for an arc may stray from it, in the units of the place they
// are drawn in (plate pixels). A cubic of the usual kind stays within
// r * (2/27) sin^6(a/4) / cos^2(a/4) of a circular arc of radius r and angle a; each arc is
// split into equal parts small enough for the largest radius the transform makes of it.
inline constexpr double kArcTolerance = 0.001;

// The outline moved by transform, as a mask shape: arcs as cubic segments within tolerance,
// a closing point that repeats the start folded into it. Throws std::invalid_argument when a
// point leaves the coordinate limits or the shape has too many vertices.
runtime::MaskShape ShapeOf(const Outline& outline, const Affine& transform,
                           double tolerance = kArcTolerance);

// How many equal cubic parts an arc of this sweep needs so that, at radius, none strays more
// than tolerance: at least one per quarter turn.
int ArcPieces(double sweep, double radius, double tolerance);

// One subpath of M/L/H/V/C/S/Q/T/A/Z, absolute and relative, in the path's own coordinates:
// closed when it ends in Z.
Outline ParsePathData(std::string_view text);

// Lengths as SVG attributes give them: a number with an absolute unit (px, mm, cm, in, pt, pc,
// q) in user units of 1/96 inch, or a percentage of the viewport.
struct Length {
    double value = 0;
    bool percent = false;
};
// Empty for an empty or "auto" text; throws for anything else that is not a length.
std::optional<Length> ParseLength(std::string_view text);

// The viewport a percentage refers to, in user units.
struct Viewport {
    double width = 0;
    double height = 0;
};
enum class Axis { kX, kY, kDiagonal };
double Resolve(const Length& length, Axis axis, const Viewport& viewport);

struct ViewBox {
    double x = 0, y = 0, width = 0, height = 0;
};
// Four numbers; width and height positive.
ViewBox ParseViewBox(std::string_view text);

struct AspectRatio {
    int align_x = 1;  // 0 min, 1 mid, 2 max; -1 for "none": stretch each axis on its own
    int align_y = 1;
    bool slice = false;
};
// "xMidYMid meet" when the text is empty.
AspectRatio ParseAspectRatio(std::string_view text);

// The transform that places a box of user units (at x, y, of width by height) into a viewport
// rectangle, as a viewBox with preserveAspectRatio does.
Affine PlaceBox(const ViewBox& box, const AspectRatio& ratio, double x, double y, double width,
                double height);

}  // namespace halvex::cli::svg
