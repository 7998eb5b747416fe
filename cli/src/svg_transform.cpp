/*
 * Composes, inverts and measures affine maps and parses SVG transform lists into them. An Affine
 * takes (x, y) to (a x + c y + e, b x + d y + f), and Compose(m, n) applies n first, then m.
 * ParseTransformList reads from left to right and puts each operation on the right of the result
 * so far, so the last one written acts first on a point. Malformed text throws
 * std::invalid_argument, while a map that can't be inverted gives an empty optional.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "svg_geometry.h"
#include "svg_numbers.h"

namespace halvex::cli::svg {

// Order matters: Compose(Translation(10, 0), Scaling(2, 2)) sends (1, 1) to (12, 2), but with the
// arguments swapped it goes to (22, 2).
Affine Compose(const Affine& m, const Affine& n) {
    return {m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b,       m.a * n.c + m.c * n.d,
            m.b * n.c + m.d * n.d, m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f};
}

Affine Translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
Affine Scaling(double x, double y) { return {x, 0, 0, y, 0, 0}; }

// The largest factor by which the map lengthens a vector; e and f play no part. Scaling(3, 2) has
// q = 13 and det = 6, so root = 5 and the result is sqrt(18 / 2) = 3.
double Affine::MaxStretch() const {
    // The singular values s of the linear part satisfy s^2 = (q +- sqrt(q^2 - 4 det^2)) / 2
    // with q the sum of the squared entries.
    const double q = a * a + b * b + c * c + d * d;
    const double det = a * d - b * c;
    // For rotations and uniform scales the two terms are equal, and rounding could make the
    // difference slightly negative; the max keeps sqrt from returning NaN.
    const double root = std::sqrt(std::max(0.0, q * q - 4.0 * det * det));
    return std::sqrt((q + root) / 2.0);
}

std::optional<Affine> Inverse(const Affine& m) {
    const double det = m.a * m.d - m.b * m.c;
    if (!std::isfinite(det) || det == 0.0) return std::nullopt;
    Affine inverse{m.d / det, -m.b / det, -m.c / det, m.a / det, 0, 0};
    // Sends the original translation back through the inverted linear part, so a to d must be set
    // first. For a scale of 2 with e = 10, inverse.a is 0.5 and inverse.e is -5.
    inverse.e = -(inverse.a * m.e + inverse.c * m.f);
    inverse.f = -(inverse.b * m.e + inverse.d * m.f);
    // A tiny nonzero det passes the test above yet can make these divisions overflow.
    for (double v : {inverse.a, inverse.b, inverse.c, inverse.d, inverse.e, inverse.f}) {
        if (!std::isfinite(v)) return std::nullopt;
    }
    return inverse;
}

Affine ParseTransformList(std::string_view text) {
    NumberScanner scan(text);
    // The default Affine has to be the identity: blank text returns it unchanged, and the steps
    // below set only the entries their operation needs.
    Affine result;
    for (;;) {
        scan.SkipSeparators();
        if (scan.AtEnd()) return result;
        std::string name;
        while (!scan.AtEnd() && std::isalpha(static_cast<unsigned char>(scan.Peek()))) {
            name += scan.Peek();
            scan.Advance();
        }
        scan.SkipBlanks();
        if (name.empty() || scan.Peek() != '(') {
            throw std::invalid_argument("transform: expected a name and '(' at character " +
                                        std::to_string(scan.position() + 1));
        }
        scan.Advance();
        std::vector<double> args;
        while (scan.NumberAhead()) {
            std::optional<double> number = scan.Number();
            if (!number) throw std::invalid_argument("transform " + name + ": malformed number");
            // Six, the count for matrix, is the most any operation takes, so args stays bounded
            // while reading.
            if (args.size() == 6)
                throw std::invalid_argument("transform " + name + ": too many numbers");
            args.push_back(*number);
        }
        scan.SkipSeparators();
        if (scan.Peek() != ')') throw std::invalid_argument("transform " + name + ": expected ')'");
        scan.Advance();
        const std::size_t n = args.size();
        // Every branch calls this before indexing args, so a short list throws instead of reading
        // past the end.
        auto need = [&](bool ok) {
            if (!ok)
                throw std::invalid_argument("transform " + name + ": wrong count of numbers (" +
                                            std::to_string(n) + ")");
        };
        Affine step;
        const double degrees = std::numbers::pi / 180.0;
        if (name == "matrix") {
            need(n == 6);
            step = {args[0], args[1], args[2], args[3], args[4], args[5]};
        } else if (name == "translate") {
            need(n == 1 || n == 2);
            step.e = args[0];
            step.f = n == 2 ? args[1] : 0.0;
        } else if (name == "scale") {
            need(n == 1 || n == 2);
            step.a = args[0];
            step.d = n == 2 ? args[1] : args[0];
        } else if (name == "rotate") {
            need(n == 1 || n == 3);
            const double angle = args[0] * degrees;
            Affine rotation{
                std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0, 0};
            if (n == 3) {
                // rotate(a, cx, cy) = translate(cx, cy) rotate(a) translate(-cx, -cy)
                Affine to{1, 0, 0, 1, args[1], args[2]};
                // The center stays fixed: rotate(90, 10, 0) moves (11, 0) to (1, 0), turns it to
                // (0, 1) and moves it back to (10, 1).
                Affine back{1, 0, 0, 1, -args[1], -args[2]};
                rotation = Compose(Compose(to, rotation), back);
            }
            step = rotation;
        } else if (name == "skewX") {
            need(n == 1);
            step.c = std::tan(args[0] * degrees);
        } else if (name == "skewY") {
            need(n == 1);
            step.b = std::tan(args[0] * degrees);
        } else {
            throw std::invalid_argument("transform: unknown operation \"" + name + "\"");
        }
        result = Compose(result, step);
    }
}

}  // namespace halvex::cli::svg
