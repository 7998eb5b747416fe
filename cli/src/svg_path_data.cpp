#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>

#include "halvex/cli/path_files.h"
#include "svg_geometry.h"
#include "svg_numbers.h"

namespace halvex::cli::svg {
namespace {

// Collects the segments of one subpath as the commands arrive.
class OutlineBuilder {
public:
    void MoveTo(Vec2 p) {
        if (started_)
            throw std::invalid_argument(
                "has more than one subpath; draw each mask as its own <path>");
        started_ = true;
        outline_.start = p;
        current_ = p;
    }
    void LineTo(Vec2 p) { Add({OutlineSegment::Kind::kLine, {}, {}, {}, p}); }
    void CubicTo(Vec2 c1, Vec2 c2, Vec2 p) { Add({OutlineSegment::Kind::kCubic, c1, c2, {}, p}); }
    void ArcTo(const EllipticalArc& arc, Vec2 p) {
        Add({OutlineSegment::Kind::kArc, {}, {}, arc, p});
    }
    void Close() {
        Require();
        outline_.closed = true;
    }
    // A command that draws from the current point needs a moveto first.
    Vec2 current() const {
        Require();
        return current_;
    }
    Outline Take() {
        if (!started_) throw std::invalid_argument("has no path data");
        return std::move(outline_);
    }

private:
    void Require() const {
        if (outline_.closed)
            throw std::invalid_argument(
                "has more than one subpath; draw each mask as its own <path>");
        if (!started_) throw std::invalid_argument("path data must begin with M or m");
    }
    void Add(const OutlineSegment& segment) {
        Require();
        if (outline_.segments.size() >= kMaxVerticesPerShape)
            throw std::invalid_argument("has too many vertices");
        outline_.segments.push_back(segment);
        current_ = segment.end;
    }

    Outline outline_;
    Vec2 current_{};
    bool started_ = false;
};

double AngleBetween(Vec2 u, Vec2 v) {
    return std::atan2(u.x * v.y - u.y * v.x, u.x * v.x + u.y * v.y);
}

// The arc from `from` to `to` as the A command gives it, by its center: the conversion from
// endpoints to center that SVG's arc definition states, radii grown where they cannot reach.
// Empty when the arc is a straight line (a radius of 0).
std::optional<EllipticalArc> ArcByCenter(Vec2 from, Vec2 to, double rx, double ry, double degrees,
                                         bool large, bool sweep) {
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx == 0.0 || ry == 0.0) return std::nullopt;
    const double phi = std::fmod(degrees, 360.0) * std::numbers::pi / 180.0;
    const double cos_phi = std::cos(phi);
    const double sin_phi = std::sin(phi);
    const double hx = (from.x - to.x) / 2.0;
    const double hy = (from.y - to.y) / 2.0;
    const double x1 = cos_phi * hx + sin_phi * hy;
    const double y1 = -sin_phi * hx + cos_phi * hy;
    const double reach = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    if (reach > 1.0) {
        rx *= std::sqrt(reach);
        ry *= std::sqrt(reach);
    }
    const double numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    double coefficient =
        denominator > 0.0 ? std::sqrt(std::max(0.0, numerator / denominator)) : 0.0;
    if (large == sweep) coefficient = -coefficient;
    const double cx1 = coefficient * rx * y1 / ry;
    const double cy1 = -coefficient * ry * x1 / rx;
    EllipticalArc arc;
    arc.center = {cos_phi * cx1 - sin_phi * cy1 + (from.x + to.x) / 2.0,
                  sin_phi * cx1 + cos_phi * cy1 + (from.y + to.y) / 2.0};
    arc.rx = rx;
    arc.ry = ry;
    arc.phi = phi;
    const Vec2 u{(x1 - cx1) / rx, (y1 - cy1) / ry};
    const Vec2 v{(-x1 - cx1) / rx, (-y1 - cy1) / ry};
    arc.theta = AngleBetween({1.0, 0.0}, u);
    double delta = AngleBetween(u, v);
    if (!sweep && delta > 0.0) delta -= 2.0 * std::numbers::pi;
    if (sweep && delta < 0.0) delta += 2.0 * std::numbers::pi;
    arc.sweep = delta;
    return arc;
}

}  // namespace

Outline ParsePathData(std::string_view text) {
    NumberScanner scan(text);
    OutlineBuilder shape;
    char command = 0;
    char previous = 0;    // the command of the last segment, for S and T reflections
    Vec2 last_control{};  // its last control point
    auto number = [&](const char* what) {
        std::optional<double> value = scan.Number();
        if (!value) {
            throw std::invalid_argument(std::string("path data: expected ") + what + " for '" +
                                        command + "' at character " +
                                        std::to_string(scan.position() + 1));
        }
        if (std::fabs(*value) > kMaxCoordinate)
            throw std::invalid_argument("path data: coordinate out of range");
        return *value;
    };
    auto point = [&](bool relative) {
        const double x = number("a coordinate");
        const double y = number("a coordinate");
        Vec2 p{x, y};
        return relative ? shape.current() + p : p;
    };

    for (;;) {
        scan.SkipSeparators();
        if (scan.AtEnd()) break;
        const char c = scan.Peek();
        if (std::isalpha(static_cast<unsigned char>(c))) {
            command = c;
            scan.Advance();
        } else if (command == 0) {
            throw std::invalid_argument("path data must begin with M or m");
        } else if (command == 'Z' || command == 'z') {
            throw std::invalid_argument("path data: numbers after Z at character " +
                                        std::to_string(scan.position() + 1));
        }
        // Otherwise the previous command repeats with new numbers.
        const bool relative = std::islower(static_cast<unsigned char>(command)) != 0;
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
        switch (upper) {
            case 'M': {
                // The first moveto of a path is taken from the origin, so m and M agree; a
                // second one would start another subpath, which MoveTo refuses.
                const double x = number("a coordinate");
                const double y = number("a coordinate");
                shape.MoveTo({x, y});
                command = relative ? 'l' : 'L';  // further pairs are line-tos
                previous = 'M';
                break;
            }
            case 'L':
                shape.LineTo(point(relative));
                previous = 'L';
                break;
            case 'H': {
                const double x = number("a coordinate");
                shape.LineTo({relative ? shape.current().x + x : x, shape.current().y});
                previous = 'L';
                break;
            }
            case 'V': {
                const double y = number("a coordinate");
                shape.LineTo({shape.current().x, relative ? shape.current().y + y : y});
                previous = 'L';
                break;
            }
            case 'C': {
                const Vec2 c1 = point(relative);
                const Vec2 c2 = point(relative);
                const Vec2 p = point(relative);
                shape.CubicTo(c1, c2, p);
                last_control = c2;
                previous = 'C';
                break;
            }
            case 'S': {
                const Vec2 from = shape.current();
                const Vec2 c1 = previous == 'C' ? from + (from - last_control) : from;
                const Vec2 c2 = point(relative);
                const Vec2 p = point(relative);
                shape.CubicTo(c1, c2, p);
                last_control = c2;
                previous = 'C';
                break;
            }
            case 'Q':
            case 'T': {
                const Vec2 from = shape.current();
                Vec2 q;
                if (upper == 'Q') {
                    q = point(relative);
                } else {
                    q = previous == 'Q' ? from + (from - last_control) : from;
                }
                const Vec2 p = point(relative);
                // The cubic that draws the same quadratic.
                shape.CubicTo(from + (2.0 / 3.0) * (q - from), p + (2.0 / 3.0) * (q - p), p);
                last_control = q;
                previous = 'Q';
                break;
            }
            case 'Z':
                shape.Close();
                previous = 'Z';
                break;
            case 'A': {
                const double rx = number("a radius");
                const double ry = number("a radius");
                const double rotation = number("an angle");
                const std::optional<bool> large = scan.Flag();
                const std::optional<bool> sweep = large ? scan.Flag() : std::nullopt;
                if (!sweep) {
                    throw std::invalid_argument(
                        std::string("path data: expected a flag (0 or 1) for '") + command +
                        "' at character " + std::to_string(scan.position() + 1));
                }
                const Vec2 from = shape.current();
                const Vec2 p = point(relative);
                // An arc back to its own start draws nothing; one without a radius is a line.
                if (p.x != from.x || p.y != from.y) {
                    if (std::optional<EllipticalArc> arc =
                            ArcByCenter(from, p, rx, ry, rotation, *large, *sweep)) {
                        shape.ArcTo(*arc, p);
                    } else {
                        shape.LineTo(p);
                    }
                }
                previous = 'A';
                break;
            }
            default:
                throw std::invalid_argument(std::string("path data: unknown command '") + command +
                                            "'");
        }
    }
    return shape.Take();
}

}  // namespace halvex::cli::svg
