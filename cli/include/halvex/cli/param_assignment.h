// "--set NAME=VALUE" checked against the module's own definitions: a slider takes a number or a
// percentage, turned into 16.16 fixed point and refused outside its valid range; the checkbox
// takes on or off; a path takes a mask number or a mask name, resolved against the layer's
// masks of each frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "halvex/cli/param_panel.h"
#include "halvex/runtime/mask.h"

namespace halvex::cli {

struct ParamAssignment {
    int32_t index = 0;
    std::string name;  // the qualified name, for messages
    ParamKind kind = ParamKind::kOther;
    int32_t value = 0;      // fixed point, 0/1, or a mask number
    std::string mask_name;  // a path given by mask name; empty when by number
    std::string given;      // NAME=VALUE as it was typed, for messages
};

// Blanks around the name, the "=" and the value do not count. A percentage is taken only by
// sliders of range 0 .. 1. Throws CliError (bad input) naming the parameter and, for a value
// out of range, the range.
ParamAssignment ParseAssignment(const std::string& text, const ParamPanel& panel);
// The same with the name and the value apart, as a script gives them.
ParamAssignment ParseAssignment(const std::string& name, const std::string& value_text,
                                const ParamPanel& panel);

// A warning for each parameter that more than one of the assignments sets, naming them as
// they were typed (each after `prefix`, e.g. "--set "): the last one holds.
std::vector<std::string> RepeatedAssignments(const std::vector<ParamAssignment>& assignments,
                                             const std::string& prefix);

// The value to hand the effect: for a path, the mask's identifier (its 1-based number). Throws
// CliError (bad input) for a mask number or name the layer does not have.
int32_t ResolveValue(const ParamAssignment& assignment, const std::vector<runtime::Mask>& masks);

}  // namespace halvex::cli
