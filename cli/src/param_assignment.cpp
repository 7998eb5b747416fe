/*
 * Turns NAME=VALUE texts into checked parameter values. ParseAssignment finds the row in the panel
 * and checks the value by the row's kind. A mask name can't be settled until the layer's masks are
 * known, so path assignments need a later call of ResolveValue with those masks.
 * RepeatedAssignments compares finished assignments and warns where several set one parameter.
 * Input that can't be used throws BadInput.
 */
#include "halvex/cli/param_assignment.h"

#include "halvex/cli/cli_error.h"
#include "halvex/cli/value_text.h"

namespace halvex::cli {

ParamAssignment ParseAssignment(const std::string& text, const ParamPanel& panel) {
    // Splits at the first equals sign, so the value may contain more of them: "Path=a=b" sets Path
    // to "a=b". An empty value passes here and is judged by the parameter's kind.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos ||
        TrimBlanks(std::string_view(text).substr(0, equals)).empty()) {
        throw BadInput("--set \"" + text + "\": expected NAME=VALUE");
    }
    ParamAssignment assignment =
        ParseAssignment(text.substr(0, equals), text.substr(equals + 1), panel);
    assignment.given = text;
    return assignment;
}

ParamAssignment ParseAssignment(const std::string& name, const std::string& typed_value,
                                const ParamPanel& panel) {
    // Find throws for a name that is unknown, ambiguous or not settable, so from here on the row
    // can take a value.
    const PanelRow& row = panel.Find(name);
    const std::string value_text(TrimBlanks(typed_value));

    ParamAssignment assignment;
    assignment.index = row.index;
    assignment.name = row.qualified_name;
    assignment.kind = row.kind;
    assignment.given = name + "=" + typed_value;
    const std::string where =
        "parameter \"" + row.qualified_name + "\" (#" + std::to_string(row.index) + ")";

    // The order decides what a text means: "none", then a whole number, then a name. "2" is
    // therefore mask number 2, even if some mask is named "2".
    if (row.kind == ParamKind::kPath) {
        if (value_text == "none") return assignment;  // value 0: no path
        if (const std::optional<int64_t> number = ParseWholeNumber(value_text)) {
            // The upper bound keeps the cast to int32_t exact. Whether the layer has such a mask
            // is checked in ResolveValue.
            if (*number < 0 || *number > 0x7fffffff)
                throw BadInput(where + ": mask number " + value_text + " does not exist");
            assignment.value = static_cast<int32_t>(*number);
            return assignment;
        }
        if (value_text.empty()) throw BadInput(where + ": expected a mask number or name");
        // A mask name that is not empty tells ResolveValue to search by name and not to use the
        // value.
        assignment.mask_name = value_text;
        return assignment;
    }

    const std::optional<double> value = ParseValueText(value_text);
    if (!value) throw BadInput(where + ": \"" + value_text + "\" is not a number");
    if (row.kind == ParamKind::kCheckbox) {
        // Text with a percent sign is refused even if the number read from it is 0 or 1.
        if ((*value != 0.0 && *value != 1.0) || IsPercentText(value_text)) {
            throw BadInput(where + ": \"" + value_text + "\" is not on or off");
        }
        assignment.value = *value != 0.0 ? 1 : 0;
        return assignment;
    }
    const SliderValue& slider = row.definition.u.slider;
    if (IsPercentText(value_text) && !TakesPercent(row)) {
        // 150% of what? Only a slider of 0 .. 1 says.
        throw BadInput(where + ": " + value_text +
                       ": a percentage is taken only by the sliders of range 0 .. 1; give " +
                       "a number in " + FormatFixed1616(slider.valid_min) + " .. " +
                       FormatFixed1616(slider.valid_max));
    }
    // Compared in 16.16 fixed point, the unit of the limits: 0.5 becomes 32768 and passes for 0 ..
    // 65536. Both ends are allowed, and a number that can't be converted is reported as out of
    // range too.
    const std::optional<int32_t> fixed = ToFixed1616(*value);
    if (!fixed || *fixed < slider.valid_min || *fixed > slider.valid_max) {
        throw BadInput(where + ": " + value_text + " is outside its range " +
                       FormatFixed1616(slider.valid_min) + " .. " +
                       FormatFixed1616(slider.valid_max));
    }
    assignment.value = *fixed;
    return assignment;
}

// Sliders and checkboxes pass through unchanged. For a path the result is a mask number counted
// from 1, or 0 for none.
int32_t ResolveValue(const ParamAssignment& assignment, const std::vector<runtime::Mask>& masks) {
    if (assignment.kind != ParamKind::kPath) return assignment.value;
    const std::string where = "parameter \"" + assignment.name + "\"";
    if (!assignment.mask_name.empty()) {
        // Collects every match and does not stop at the first, so a name shared by several masks
        // is refused and their numbers can be listed, as in "1, 3 and 4".
        std::vector<int32_t> named;
        for (std::size_t i = 0; i < masks.size(); ++i) {
            if (masks[i].name == assignment.mask_name) named.push_back(static_cast<int32_t>(i + 1));
        }
        if (named.empty())
            throw BadInput(where + ": no mask is named \"" + assignment.mask_name + "\"");
        if (named.size() > 1) {
            std::string numbers;
            for (std::size_t i = 0; i < named.size(); ++i) {
                numbers += (i == 0                  ? ""
                            : i + 1 == named.size() ? " and "
                                                    : ", ") +
                           std::to_string(named[i]);
            }
            throw BadInput(where + ": " + std::to_string(named.size()) + " masks are named \"" +
                           assignment.mask_name + "\" (masks " + numbers +
                           "); give the number of the one to use");
        }
        return named.front();
    }
    // Only the upper end needs a test, since parsing has refused negative numbers. 0 passes even
    // on a layer without masks.
    if (assignment.value > static_cast<int64_t>(masks.size())) {
        throw BadInput(where + ": mask " + std::to_string(assignment.value) +
                       " does not exist (the layer has " + std::to_string(masks.size()) +
                       (masks.size() == 1 ? " mask)" : " masks)"));
    }
    return assignment.value;
}

std::vector<std::string> RepeatedAssignments(const std::vector<ParamAssignment>& assignments,
                                             const std::string& prefix) {
    std::vector<std::string> warnings;
    // Marks the assignments already covered by a warning, so three that set one parameter give one
    // warning and not two.
    std::vector<bool> told(assignments.size(), false);
    for (std::size_t i = 0; i < assignments.size(); ++i) {
        if (told[i]) continue;
        std::vector<std::size_t> same = {i};
        for (std::size_t j = i + 1; j < assignments.size(); ++j) {
            // Compares the index and not the text, so a parameter given once by name and once as
            // "#5" still counts as repeated.
            if (assignments[j].index == assignments[i].index) same.push_back(j);
        }
        if (same.size() == 1) continue;
        std::string texts;
        for (std::size_t k = 0; k < same.size(); ++k) {
            told[same[k]] = true;
            texts += (k == 0                 ? ""
                      : k + 1 == same.size() ? " and "
                                             : ", ") +
                     prefix + "\"" + assignments[same[k]].given + "\"";
        }
        // The positions in same are ascending, so the back is the one given last.
        const ParamAssignment& last = assignments[same.back()];
        warnings.push_back(texts + (same.size() == 2 ? " both set \"" : " all set \"") + last.name +
                           "\" (#" + std::to_string(last.index) + "); the last one holds");
    }
    return warnings;
}

}  // namespace halvex::cli
