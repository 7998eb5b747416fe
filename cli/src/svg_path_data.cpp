#include <cctype>
#include <cmath>
#include <stdexcept>
#include <string>

#include "halvex/cli/path_files.h"
#include "svg_geometry.h"
#include "svg_numbers.h"

namespace halvex::cli::svg {
namespace {

using runtime::MaskShape;
using runtime::MaskVertex;
using runtime::Vec2;

Vec2 operator+(Vec2 p, Vec2 q) { return {p.x + q.x, p.y + q.y}; }
Vec2 operator-(Vec2 p, Vec2 q) { return {p.x - q.x, p.y - q.y}; }
Vec2 operator*(double s, Vec2 p) { return {s * p.x, s * p.y}; }

// Builds the vertex list of our mask model as the commands arrive: each segment sets the
// out-tangent of the vertex it leaves and the in-tangent of the vertex it reaches.
class ShapeBuilder {
public:
    void MoveTo(Vec2 p) {
        if (started_) throw std::invalid_argument("has more than one subpath; draw each mask as its own <path>");
        started_ = true;
        shape_.vertices.push_back({p, {}, {}});
    }
    void CubicTo(Vec2 c1, Vec2 c2, Vec2 p) {
        Require();
        MaskVertex& from = shape_.vertices.back();
        from.out_tangent = c1 - from.point;
        shape_.vertices.push_back({p, c2 - p, {}});
        Limit();
    }
    void LineTo(Vec2 p) {
        Require();
        shape_.vertices.push_back({p, {}, {}});
        Limit();
    }
    void Close() {
        Require();
        auto& v = shape_.vertices;
        // A path that returns to its start before Z would leave a zero-length closing segment:
        // fold the last vertex into the first.
        if (v.size() > 1 && std::fabs(v.back().point.x - v.front().point.x) < 1e-9 &&
            std::fabs(v.back().point.y - v.front().point.y) < 1e-9) {
            v.front().in_tangent = v.back().in_tangent;
            v.pop_back();
        }
        closed_ = true;
    }
    bool closed() const { return closed_; }
    // A command that draws from the current point needs a moveto first.
    Vec2 current() const {
        Require();
        return shape_.vertices.back().point;
    }
    Vec2 start() const {
        Require();
        return shape_.vertices.front().point;
    }
    MaskShape Take() {
        if (shape_.vertices.empty()) throw std::invalid_argument("has no path data");
        shape_.closed = closed_;
        return std::move(shape_);
    }

private:
    void Require() const {
        if (closed_) throw std::invalid_argument("has more than one subpath; draw each mask as its own <path>");
        if (!started_) throw std::invalid_argument("path data must begin with M or m");
    }
    void Limit() const {
        if (shape_.vertices.size() > kMaxVerticesPerShape) throw std::invalid_argument("has too many vertices");
    }

    MaskShape shape_;
    bool started_ = false;
    bool closed_ = false;
};

}  // namespace

MaskShape ParsePathData(std::string_view text) {
    NumberScanner scan(text);
    ShapeBuilder shape;
    char command = 0;
    char previous = 0;       // the command of the last segment, for S and T reflections
    Vec2 last_control{};     // its last control point
    auto number = [&](const char* what) {
        std::optional<double> value = scan.Number();
        if (!value) {
            throw std::invalid_argument(std::string("path data: expected ") + what + " for '" + command +
                                        "' at character " + std::to_string(scan.position() + 1));
        }
        if (std::fabs(*value) > kMaxCoordinate) throw std::invalid_argument("path data: coordinate out of range");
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
            throw std::invalid_argument("path data: numbers after Z at character " + std::to_string(scan.position() + 1));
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
            case 'A':
                throw std::invalid_argument("path data: arcs (A, a) are not supported; convert them to curves");
            default:
                throw std::invalid_argument(std::string("path data: unknown command '") + command + "'");
        }
    }
    return shape.Take();
}

}  // namespace halvex::cli::svg
