/*
 * Reads the LOW,HIGH text into two levels and uses them to sort a trimap's pixels into classes 0,
 * 1 and 2. ParseTrimapLevels lets through only 0 <= low < high <= 255, and TrimapClass tests a
 * single sample against that pair. ClassifyTrimap runs the test on each plane of a pixel and
 * stores a class only when the planes agree. Refused text and disagreeing channels both end in
 * BadInput.
 */
#include "halvex/cli/trimap_levels.h"

#include <cmath>
#include <cstdio>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/value_text.h"

namespace halvex::cli {
namespace {

// 8-bit and 16-bit codes land within this of their level on the 0 .. 255 scale (16-bit codes
// lie 0.0039 apart there), so a file's 250 is 250 whatever its depth.
constexpr double kLevelSlack = 1e-3;

std::string Level(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

}  // namespace

TrimapLevels ParseTrimapLevels(const std::string& text) {
    const std::string where = "--trimap-levels " + text;
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos)
        throw BadInput(where + ": expected LOW,HIGH (the default is 0,255)");
    const std::optional<double> low = ParseNumberText(std::string_view(text).substr(0, comma));
    // A second comma stays in this half and makes it unreadable, so "0,128,255" is refused; blanks
    // are trimmed, so "10, 240" passes.
    const std::optional<double> high = ParseNumberText(std::string_view(text).substr(comma + 1));
    if (!low || !high) {
        throw BadInput(where + ": expected two numbers, LOW,HIGH");
    }
    if (*low < 0.0 || *high > 255.0 || !(*low < *high)) {
        throw BadInput(where + ": expected 0 <= LOW < HIGH <= 255, on the scale of an 8-bit file");
    }
    return {*low, *high};
}

uint8_t TrimapClass(float value, const TrimapLevels& levels) {
    const double level = static_cast<double>(value) * 255.0;
    // Tested first, so foreground wins where the slack makes two very close levels overlap. With
    // 0,255 a sample of 1.0 gives 2 and 0.5 (127.5) gives 1; NaN fails both tests and becomes
    // unknown.
    if (level >= levels.high - kLevelSlack) return 2;
    if (level <= levels.low + kLevelSlack) return 0;
    return 1;
}

TrimapImage ClassifyTrimap(const std::string& path, int32_t width, int32_t height,
                           const std::vector<std::vector<float>>& planes,
                           const TrimapLevels& levels) {
    static constexpr const char* kClassNames[] = {"background", "unknown", "foreground"};
    TrimapImage trimap;
    trimap.width = width;
    trimap.height = height;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    trimap.classes.resize(pixels);
    for (std::size_t p = 0; p < pixels; ++p) {
        // Needs at least one plane, each holding width * height samples in row order.
        const uint8_t first = TrimapClass(planes.front()[p], levels);
        for (std::size_t c = 1; c < planes.size(); ++c) {
            const uint8_t other = TrimapClass(planes[c][p], levels);
            // Classes are compared, not values: with 0,255 the samples 100 and 140 are both
            // unknown and pass, while 255 and 254 disagree.
            if (other == first) continue;
            std::string values;
            for (std::size_t k = 0; k < planes.size(); ++k) {
                values += (k ? ", " : "") + Level(planes[k][p] * 255.0);
            }
            throw BadInput(path + ": a colour trimap whose channels disagree: pixel (" +
                           std::to_string(p % static_cast<std::size_t>(width)) + ", " +
                           std::to_string(p / static_cast<std::size_t>(width)) + ") is " + values +
                           ", " + kClassNames[first] + " in the first channel and " +
                           kClassNames[other] + " in channel " + std::to_string(c + 1) +
                           "; a trimap is grey: " + Level(levels.low) + " or below background, " +
                           Level(levels.high) + " or above foreground, unknown between " +
                           "(--trimap-levels LOW,HIGH)");
        }
        trimap.classes[p] = first;
    }
    return trimap;
}

}  // namespace halvex::cli
