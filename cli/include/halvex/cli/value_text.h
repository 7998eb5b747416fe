// Values as a user types them after "--set NAME=": numbers, percentages and switches, and the
// 16.16 fixed point the effect's sliders hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvex::cli {

// "2.5" -> 2.5, "-100" -> -100, "25%" -> 0.25, "on"/"yes"/"true" -> 1, "off"/"no"/"false" -> 0.
// Surrounding blanks are allowed; anything else (trailing text, nan, inf) is not.
std::optional<double> ParseValueText(std::string_view text);

// A plain decimal number, blanks around it allowed: no words, no percentage.
std::optional<double> ParseNumberText(std::string_view text);

// Whether the text is written as a percentage ("25%", " 25 % ").
bool IsPercentText(std::string_view text);

// Without the blanks (spaces and tabs) at either end.
std::string_view TrimBlanks(std::string_view text);

// floor(v * 65536 + 0.5), the rounding our panel applies to a typed value; empty when the
// result does not fit a signed 32-bit slider.
std::optional<int32_t> ToFixed1616(double value);

double FromFixed1616(int32_t value);

// A fixed-point value as the shortest decimal that reads back to it: 0x8000 -> "0.5".
std::string FormatFixed1616(int32_t value);

// A whole number of the text, for mask numbers and frame numbers: no sign but "-", no fraction.
std::optional<int64_t> ParseWholeNumber(std::string_view text);

}  // namespace halvex::cli
