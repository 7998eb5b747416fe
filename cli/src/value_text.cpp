/*
 * Converts between typed text and numbers, including 16.16 fixed point. Decimal text is read by
 * ParseDecimal, which takes the whole text or nothing, and ParseValueText puts on/off words and
 * percentages in front of it. Failure is an empty optional, so the caller words the error.
 * FormatFixed1616 closes the circle by reading its own output back through ParseDecimal and
 * ToFixed1616.
 */
#include "halvex/cli/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace halvex::cli {
namespace {

// Only a is folded, and only A to Z, so b must already be lower case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char ca = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (ca != b[i]) return false;
    }
    return true;
}

std::optional<double> ParseDecimal(std::string_view text) {
    // from_chars rejects a leading '+', which people type; accept it once.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // Text left over is a failure ("12px"), and so are "inf" and "nan", which from_chars itself
    // accepts.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::optional<double> ParseNumberText(std::string_view text) {
    return ParseDecimal(TrimBlanks(text));
}

bool IsPercentText(std::string_view text) {
    text = TrimBlanks(text);
    return !text.empty() && text.back() == '%';
}

std::optional<double> ParseValueText(std::string_view text) {
    text = TrimBlanks(text);
    for (std::string_view word : {"on", "yes", "true"}) {
        if (EqualsIgnoringCase(text, word)) return 1.0;
    }
    for (std::string_view word : {"off", "no", "false"}) {
        if (EqualsIgnoringCase(text, word)) return 0.0;
    }
    // Blanks may stand before the sign: "50 %" gives 0.5. A lone "%" leaves empty text and fails.
    if (!text.empty() && text.back() == '%') {
        std::optional<double> percent = ParseDecimal(TrimBlanks(text.substr(0, text.size() - 1)));
        if (!percent) return std::nullopt;
        return *percent / 100.0;
    }
    return ParseDecimal(text);
}

std::optional<int32_t> ToFixed1616(double value) {
    // Rounds to the nearest step, halves upwards: 1.5 becomes 98304.
    double fixed = std::floor(value * 65536.0 + 0.5);
    // Checked while still a double, because casting an out-of-range value is undefined. The
    // negated form also catches NaN; 32768.0 gives 2147483648 and is refused.
    if (!(fixed >= -2147483648.0 && fixed <= 2147483647.0)) return std::nullopt;
    return static_cast<int32_t>(fixed);
}

double FromFixed1616(int32_t value) { return static_cast<double>(value) / 65536.0; }

std::string FormatFixed1616(int32_t value) {
    // Every 16.16 value is exact in 16 decimals; print the fewest digits that read back to it.
    double number = FromFixed1616(value);
    char buffer[64];
    // For 6554 (about 0.100006), "0" reads back as 0, then "0.1" gives 6553.6, which rounds to
    // 6554, so "0.1" is returned.
    for (int digits = 0; digits <= 16; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*f", digits, number);
        std::optional<double> back = ParseDecimal(buffer);
        if (back && ToFixed1616(*back) == value) break;
    }
    return buffer;
}

std::optional<int64_t> ParseWholeNumber(std::string_view text) {
    text = TrimBlanks(text);
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    // Takes a leading minus but no plus; "3.0" and values beyond 64 bits are refused.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace halvex::cli
