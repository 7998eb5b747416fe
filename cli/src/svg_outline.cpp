// Outlines as our mask model holds them: every segment a cubic between two vertices, arcs split
// into cubic parts within the tolerance at the size they are drawn.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "halvex/cli/path_files.h"
#include "svg_geometry.h"

namespace halvex::cli::svg {
namespace {

using runtime::MaskShape;
using runtime::MaskVertex;

// The farthest a cubic of the usual kind strays from a unit circle's arc of this angle.
double UnitArcError(double angle) {
    const double s = std::sin(angle / 4.0);
    const double c = std::cos(angle / 4.0);
    return (2.0 / 27.0) * s * s * s * s * s * s / (c * c);
}

void RequireWithinLimits(Vec2 p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > kMaxCoordinate ||
        std::fabs(p.y) > kMaxCoordinate) {
        throw std::invalid_argument("coordinate out of range after its transforms");
    }
}

class ShapeWriter {
public:
    ShapeWriter(const Affine& transform, Vec2 start) : transform_(transform), last_(start) {
        Push(start, {0, 0});
    }

    void LineTo(Vec2 p) {
        Push(p, {0, 0});
        last_ = p;
    }
    void CubicTo(Vec2 c1, Vec2 c2, Vec2 p) {
        shape_.vertices.back().out_tangent = transform_.ApplyLinear(c1 - last_);
        RequireWithinLimits(transform_.Apply(c1));
        Push(p, c2 - p);
        RequireWithinLimits(transform_.Apply(c2));
        last_ = p;
    }
    void ArcTo(const EllipticalArc& arc, Vec2 end, double tolerance) {
        const Affine on_ellipse =
            Compose(Affine{std::cos(arc.phi), std::sin(arc.phi), -std::sin(arc.phi),
                           std::cos(arc.phi), arc.center.x, arc.center.y},
                    Scaling(arc.rx, arc.ry));
        const double radius = Compose(transform_, on_ellipse).MaxStretch();
        if (!std::isfinite(radius) || radius > kMaxCoordinate) {
            throw std::invalid_argument("coordinate out of range after its transforms");
        }
        const int pieces = ArcPieces(arc.sweep, radius, tolerance);
        const double step = arc.sweep / pieces;
        const double k = 4.0 / 3.0 * std::tan(step / 4.0);
        for (int i = 0; i < pieces; ++i) {
            const double t0 = arc.theta + step * i;
            const double t1 = arc.theta + step * (i + 1);
            const Vec2 p0{std::cos(t0), std::sin(t0)};
            const Vec2 p1{std::cos(t1), std::sin(t1)};
            const Vec2 c1 = on_ellipse.Apply({p0.x - k * p0.y, p0.y + k * p0.x});
            const Vec2 c2 = on_ellipse.Apply({p1.x + k * p1.y, p1.y - k * p1.x});
            CubicTo(c1, c2, i + 1 == pieces ? end : on_ellipse.Apply(p1));
        }
    }
    MaskShape Take(Vec2 start, bool closed) {
        auto& v = shape_.vertices;
        // A shape that returns to its start before closing would leave a zero-length closing
        // segment: fold the last vertex into the first.
        if (closed && v.size() > 1 && std::fabs(last_.x - start.x) < 1e-9 &&
            std::fabs(last_.y - start.y) < 1e-9) {
            v.front().in_tangent = v.back().in_tangent;
            v.pop_back();
        }
        shape_.closed = closed;
        return std::move(shape_);
    }

private:
    void Push(Vec2 p, Vec2 in) {
        if (shape_.vertices.size() >= kMaxVerticesPerShape)
            throw std::invalid_argument("has too many vertices");
        const Vec2 point = transform_.Apply(p);
        RequireWithinLimits(point);
        shape_.vertices.push_back({point, transform_.ApplyLinear(in), {0, 0}});
    }

    const Affine& transform_;
    Vec2 last_;
    MaskShape shape_;
};

}  // namespace

int ArcPieces(double sweep, double radius, double tolerance) {
    const double turn = std::fabs(sweep);
    int pieces = std::max(1, static_cast<int>(std::ceil(turn / (std::numbers::pi / 2.0) - 1e-12)));
    if (!(radius > tolerance)) return pieces;
    // For small angles the error is about r (2/27) (a/4)^6: start just below that estimate, then
    // step up. A radius of 1e9 pixels asks for about 110 parts per turn.
    const double angle = 4.0 * std::pow(13.5 * tolerance / radius, 1.0 / 6.0);
    pieces = std::max(pieces, static_cast<int>(std::ceil(turn / angle)) - 1);
    while (radius * UnitArcError(turn / pieces) > tolerance) ++pieces;
    return pieces;
}

MaskShape ShapeOf(const Outline& outline, const Affine& transform, double tolerance) {
    ShapeWriter writer(transform, outline.start);
    for (const OutlineSegment& segment : outline.segments) {
        switch (segment.kind) {
            case OutlineSegment::Kind::kLine:
                writer.LineTo(segment.end);
                break;
            case OutlineSegment::Kind::kCubic:
                writer.CubicTo(segment.c1, segment.c2, segment.end);
                break;
            case OutlineSegment::Kind::kArc:
                writer.ArcTo(segment.arc, segment.end, tolerance);
                break;
        }
    }
    return writer.Take(outline.start, outline.closed);
}

}  // namespace halvex::cli::svg
