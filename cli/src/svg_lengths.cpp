// Lengths with units, viewBox and preserveAspectRatio: how an SVG document sizes its page and
// places one coordinate system in another.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <string>

#include "svg_geometry.h"
#include "svg_numbers.h"

namespace halvex::cli::svg {
namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// User units per unit: CSS's 96 per inch. Font-relative units take the 16-pixel font a
// document without styles is shown with.
struct Unit {
    const char* name;
    double user_units;
};
constexpr Unit kUnits[] = {
    {"px", 1.0},         {"in", 96.0},        {"cm", 96.0 / 2.54},
    {"mm", 96.0 / 25.4}, {"q", 96.0 / 101.6}, {"pt", 96.0 / 72.0},
    {"pc", 96.0 / 6.0},  {"em", 16.0},        {"ex", 8.0},
};

}  // namespace

std::optional<Length> ParseLength(std::string_view text) {
    text = Trim(text);
    if (text.empty() || SameIgnoringCase(text, "auto")) return std::nullopt;
    NumberScanner scan(text);
    const std::optional<double> number = scan.Number();
    if (!number) throw std::invalid_argument("\"" + std::string(text) + "\" is not a length");
    const std::string_view unit = Trim(text.substr(scan.position()));
    if (unit.empty()) return Length{*number, false};
    if (unit == "%") return Length{*number, true};
    for (const Unit& u : kUnits) {
        if (SameIgnoringCase(unit, u.name)) return Length{*number * u.user_units, false};
    }
    throw std::invalid_argument("\"" + std::string(text) + "\": unknown unit \"" +
                                std::string(unit) + "\"");
}

double Resolve(const Length& length, Axis axis, const Viewport& viewport) {
    if (!length.percent) return length.value;
    double reference = 0.0;
    switch (axis) {
        case Axis::kX:
            reference = viewport.width;
            break;
        case Axis::kY:
            reference = viewport.height;
            break;
        case Axis::kDiagonal:
            reference = std::sqrt(
                (viewport.width * viewport.width + viewport.height * viewport.height) / 2.0);
            break;
    }
    return length.value / 100.0 * reference;
}

ViewBox ParseViewBox(std::string_view text) {
    NumberScanner scan(text);
    double values[4] = {};
    for (double& value : values) {
        const std::optional<double> number = scan.Number();
        if (!number)
            throw std::invalid_argument("viewBox \"" + std::string(text) +
                                        "\": expected four numbers");
        value = *number;
    }
    scan.SkipSeparators();
    if (!scan.AtEnd())
        throw std::invalid_argument("viewBox \"" + std::string(text) + "\": expected four numbers");
    if (!(values[2] > 0.0) || !(values[3] > 0.0)) {
        throw std::invalid_argument("viewBox \"" + std::string(text) +
                                    "\": width and height must be above 0");
    }
    return {values[0], values[1], values[2], values[3]};
}

AspectRatio ParseAspectRatio(std::string_view text) {
    AspectRatio ratio;
    std::string_view rest = Trim(text);
    auto next_word = [&] {
        rest = Trim(rest);
        std::size_t end = 0;
        while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end]))) ++end;
        const std::string_view word = rest.substr(0, end);
        rest.remove_prefix(end);
        return word;
    };
    std::string_view word = next_word();
    if (word == "defer") word = next_word();  // only meaningful on <image> of an SVG; same here
    if (word.empty()) return ratio;
    if (word == "none") {
        ratio.align_x = ratio.align_y = -1;
    } else {
        auto align = [&](std::string_view part) {
            if (part == "Min") return 0;
            if (part == "Mid") return 1;
            if (part == "Max") return 2;
            return -2;
        };
        if (word.size() != 8 || word[0] != 'x' || word[4] != 'Y') {
            throw std::invalid_argument("preserveAspectRatio \"" + std::string(text) +
                                        "\": unknown alignment");
        }
        ratio.align_x = align(word.substr(1, 3));
        ratio.align_y = align(word.substr(5, 3));
        if (ratio.align_x < 0 || ratio.align_y < 0) {
            throw std::invalid_argument("preserveAspectRatio \"" + std::string(text) +
                                        "\": unknown alignment");
        }
    }
    word = next_word();
    if (word == "slice") {
        ratio.slice = true;
    } else if (!word.empty() && word != "meet") {
        throw std::invalid_argument("preserveAspectRatio \"" + std::string(text) +
                                    "\": expected meet or slice");
    }
    if (!next_word().empty())
        throw std::invalid_argument("preserveAspectRatio \"" + std::string(text) +
                                    "\": too many words");
    return ratio;
}

Affine PlaceBox(const ViewBox& box, const AspectRatio& ratio, double x, double y, double width,
                double height) {
    double sx = width / box.width;
    double sy = height / box.height;
    if (ratio.align_x >= 0) sx = sy = ratio.slice ? std::max(sx, sy) : std::min(sx, sy);
    double tx = x - box.x * sx;
    double ty = y - box.y * sy;
    if (ratio.align_x >= 0) {
        tx += (width - box.width * sx) * ratio.align_x / 2.0;
        ty += (height - box.height * sy) * ratio.align_y / 2.0;
    }
    return {sx, 0, 0, sy, tx, ty};
}

}  // namespace halvex::cli::svg
