#include "halvex/cli/param_assignment.h"

#include "halvex/cli/cli_error.h"
#include "halvex/cli/value_text.h"

namespace halvex::cli {

ParamAssignment ParseAssignment(const std::string& text, const ParamPanel& panel) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        throw BadInput("--set \"" + text + "\": expected NAME=VALUE");
    }
    return ParseAssignment(text.substr(0, equals), text.substr(equals + 1), panel);
}

ParamAssignment ParseAssignment(const std::string& name, const std::string& value_text, const ParamPanel& panel) {
    const PanelRow& row = panel.Find(name);

    ParamAssignment assignment;
    assignment.index = row.index;
    assignment.name = row.qualified_name;
    assignment.kind = row.kind;
    const std::string where = "parameter \"" + row.qualified_name + "\" (#" + std::to_string(row.index) + ")";

    if (row.kind == ParamKind::kPath) {
        if (value_text == "none") return assignment;  // value 0: no path
        if (const std::optional<int64_t> number = ParseWholeNumber(value_text)) {
            if (*number < 0 || *number > 0x7fffffff) throw BadInput(where + ": mask number " + value_text + " does not exist");
            assignment.value = static_cast<int32_t>(*number);
            return assignment;
        }
        if (value_text.empty()) throw BadInput(where + ": expected a mask number or name");
        assignment.mask_name = value_text;
        return assignment;
    }

    const std::optional<double> value = ParseValueText(value_text);
    if (!value) throw BadInput(where + ": \"" + value_text + "\" is not a number");
    if (row.kind == ParamKind::kCheckbox) {
        if (*value != 0.0 && *value != 1.0) throw BadInput(where + ": \"" + value_text + "\" is not on or off");
        assignment.value = *value != 0.0 ? 1 : 0;
        return assignment;
    }
    const SliderValue& slider = row.definition.u.slider;
    const std::optional<int32_t> fixed = ToFixed1616(*value);
    if (!fixed || *fixed < slider.valid_min || *fixed > slider.valid_max) {
        throw BadInput(where + ": " + value_text + " is outside its range " + FormatFixed1616(slider.valid_min) +
                       " .. " + FormatFixed1616(slider.valid_max));
    }
    assignment.value = *fixed;
    return assignment;
}

int32_t ResolveValue(const ParamAssignment& assignment, const std::vector<runtime::Mask>& masks) {
    if (assignment.kind != ParamKind::kPath) return assignment.value;
    const std::string where = "parameter \"" + assignment.name + "\"";
    if (!assignment.mask_name.empty()) {
        for (std::size_t i = 0; i < masks.size(); ++i) {
            if (masks[i].name == assignment.mask_name) return static_cast<int32_t>(i + 1);
        }
        throw BadInput(where + ": no mask is named \"" + assignment.mask_name + "\"");
    }
    if (assignment.value > static_cast<int64_t>(masks.size())) {
        throw BadInput(where + ": mask " + std::to_string(assignment.value) + " does not exist (the layer has " +
                       std::to_string(masks.size()) + (masks.size() == 1 ? " mask)" : " masks)"));
    }
    return assignment.value;
}

}  // namespace halvex::cli
