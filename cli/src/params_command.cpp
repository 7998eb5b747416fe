/*
 * Prints what an effect module says about itself: its parameters, as a table or as JSON, and its
 * about text. Both commands open an EffectSession of their own, read from it and write to the
 * stream they are given. The JSON path turns each panel row into an object and dumps the list,
 * while the table path measures the names first and then formats row by row. The about text comes
 * from a call into the effect, and a failed call is thrown as an EffectError.
 */
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/commands.h"
#include "halvex/cli/effect_session.h"
#include "halvex/cli/value_text.h"

namespace halvex::cli {
namespace {

// The fields common to all kinds go in first and the switch adds the rest, so a consumer has to
// look at "kind" before it expects a "default": kinds without a case carry only index, name and
// kind.
nlohmann::json RowAsJson(const PanelRow& row) {
    nlohmann::json entry = {
        {"index", row.index}, {"name", row.qualified_name}, {"kind", KindName(row.kind)}};
    const ParamDef& def = row.definition;
    switch (row.kind) {
        case ParamKind::kSlider: {
            const SliderValue& s = def.u.slider;
            entry["default"] = FromFixed1616(s.default_value);
            entry["min"] = FromFixed1616(s.valid_min);
            entry["max"] = FromFixed1616(s.valid_max);
            entry["slider_min"] = FromFixed1616(s.slider_min);
            entry["slider_max"] = FromFixed1616(s.slider_max);
            entry["precision"] = s.precision;
            const std::string unit = UnitText(row);
            entry["display"] = unit.empty() ? "number" : unit;
            entry["takes_percent"] = TakesPercent(row);
            // The stored integers go out beside the converted values, for consumers that need them
            // exactly.
            entry["fixed"] = {
                {"default", s.default_value}, {"min", s.valid_min}, {"max", s.valid_max}};
            break;
        }
        case ParamKind::kCheckbox:
            entry["default"] = def.u.checkbox.default_value != 0;
            break;
        case ParamKind::kPath:
            entry["default"] = def.u.path.default_value;  // a mask number, 0 for none
            break;
        default:
            break;
    }
    return entry;
}

// The about text marks its line breaks "#{cr}"; showing them is the host's part. Built piece
// by piece rather than replaced in place, which also keeps each character copied once.
std::string WithLineBreaks(std::string_view text) {
    constexpr std::string_view kBreak = "#{cr}";
    std::string shown;
    shown.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(kBreak); at != std::string_view::npos;
         at = text.find(kBreak, from)) {
        shown.append(text.substr(from, at - from));
        shown += '\n';
        from = at + kBreak.size();
    }
    // For "a#{cr}b" the loop has shown "a" and a newline and left from at 6, so "b" is added here.
    // Text that ends in the marker leaves from at text.size(), where substr still gives an empty
    // view.
    shown.append(text.substr(from));
    return shown;
}

}  // namespace

std::string PanelAsJson(const ParamPanel& panel) {
    // Starting from an explicit array makes a panel without rows print as [] rather than null.
    nlohmann::json list = nlohmann::json::array();
    for (const PanelRow& row : panel.rows()) list.push_back(RowAsJson(row));
    return list.dump(2);
}

std::string AboutText(EffectSession& session) {
    const runtime::CallResult about = session.effect().About();
    if (!about.ok()) throw EffectError("about: " + DescribeEffectFailure(about));
    return WithLineBreaks(about.message());
}

void RunParams(const std::string& module_path, bool as_json, std::FILE* out) {
    EffectSession session(module_path, 1);
    const std::vector<PanelRow>& rows = session.panel().rows();
    if (as_json) {
        std::fprintf(out, "%s\n", PanelAsJson(session.panel()).c_str());
        return;
    }
    // Four is the length of the heading "name", so short names cannot make the column narrower
    // than its title.
    std::size_t name_width = 4;
    for (const PanelRow& row : rows) name_width = std::max(name_width, row.qualified_name.size());
    const int width = static_cast<int>(name_width);
    auto print = [&](const std::string& index, const std::string& name, const std::string& kind,
                     const std::string& default_text, const std::string& unit,
                     const std::string& range) {
        // Columns and gaps take 42 characters besides the name and the range; the rest of the 128
        // is room for cells wider than their column, which the format pads but does not cut.
        std::string line(static_cast<std::size_t>(width) + 128 + range.size(), '\0');
        const int length = std::snprintf(
            line.data(), line.size(), "%5s  %-*s  %-9s  %-7s  %-11s  %s", index.c_str(), width,
            name.c_str(), kind.c_str(), default_text.c_str(), unit.c_str(), range.c_str());
        line.resize(static_cast<std::size_t>(std::max(length, 0)));
        // Drops the padding after the last filled cell. On an empty or all-blank line
        // find_last_not_of gives npos, npos + 1 wraps to 0 and everything is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        std::fprintf(out, "%s\n", line.c_str());
    };
    print("index", "name", "kind", "default", "shown as", "range");
    for (const PanelRow& row : rows) {
        print(std::to_string(row.index), row.qualified_name, KindName(row.kind), DefaultText(row),
              UnitText(row), RangeText(row));
    }
}

void RunAbout(const std::string& module_path, std::FILE* out) {
    EffectSession session(module_path, 1);
    std::fprintf(out, "%s\n", AboutText(session).c_str());
}

}  // namespace halvex::cli
