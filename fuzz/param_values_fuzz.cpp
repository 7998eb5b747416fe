// "--set NAME=VALUE" on any text, against the panel the real module declares. A value is
// refused with a bad-input error or lands inside its parameter's valid range; a typed number
// turns into the fixed point that its shortest printed form reads back to.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "halvex/cli/cli_error.h"
#include "halvex/cli/effect_session.h"
#include "halvex/cli/param_assignment.h"
#include "halvex/cli/param_panel.h"
#include "halvex/cli/value_text.h"
#include "halvex/runtime/mask.h"

namespace {

using halvex::cli::CliError;
using halvex::cli::ExitCode;
using halvex::cli::ParamKind;

// The module is loaded and set up once: the panel is the same for every input.
const halvex::cli::ParamPanel& Panel() {
    static const std::unique_ptr<halvex::cli::EffectSession> session =
        std::make_unique<halvex::cli::EffectSession>(HALVEX_MODULE_PATH, 1);
    return session->panel();
}

const std::vector<halvex::runtime::Mask>& LayerMasks() {
    static const std::vector<halvex::runtime::Mask> masks = {
        halvex::runtime::PolygonMask("inside", {{1, 1}, {3, 1}, {3, 3}}),
        halvex::runtime::PolygonMask("outside", {{0, 0}, {4, 0}, {4, 4}}),
        halvex::runtime::PolygonMask("stroke", {{0, 2}, {4, 2}}, false),
    };
    return masks;
}

void CheckValueText(const std::string& text) {
    const std::optional<double> value = halvex::cli::ParseValueText(text);
    if (!value) return;
    HALVEX_FUZZ_CHECK(std::isfinite(*value), "a typed value that is not finite");
    const std::optional<int32_t> fixed = halvex::cli::ToFixed1616(*value);
    if (!fixed) return;
    const std::string shortest = halvex::cli::FormatFixed1616(*fixed);
    const std::optional<double> back = halvex::cli::ParseValueText(shortest);
    HALVEX_FUZZ_CHECK(back && halvex::cli::ToFixed1616(*back) == fixed,
                      "a fixed-point value's printed form does not read back to it");
}

void CheckAssignment(const std::string& text) {
    const halvex::cli::ParamPanel& panel = Panel();
    halvex::cli::ParamAssignment assignment;
    try {
        assignment = halvex::cli::ParseAssignment(text, panel);
    } catch (const CliError& refused) {
        HALVEX_FUZZ_CHECK(refused.code() == ExitCode::kBadInput,
                          "a value refused with another exit code");
        return;
    }
    const halvex::cli::PanelRow* row = nullptr;
    for (const halvex::cli::PanelRow& candidate : panel.rows()) {
        if (candidate.index == assignment.index) row = &candidate;
    }
    HALVEX_FUZZ_CHECK(row != nullptr && row->settable() && row->kind == assignment.kind,
                      "an assignment to a row the panel has no value for");
    switch (assignment.kind) {
        case ParamKind::kSlider: {
            const SliderValue& slider = row->definition.u.slider;
            HALVEX_FUZZ_CHECK(
                assignment.value >= slider.valid_min && assignment.value <= slider.valid_max,
                "a slider value outside its valid range was accepted");
            break;
        }
        case ParamKind::kCheckbox:
            HALVEX_FUZZ_CHECK(assignment.value == 0 || assignment.value == 1,
                              "a checkbox neither on nor off");
            break;
        case ParamKind::kPath:
            HALVEX_FUZZ_CHECK(assignment.value >= 0, "a negative mask number");
            try {
                const int32_t id = halvex::cli::ResolveValue(assignment, LayerMasks());
                HALVEX_FUZZ_CHECK(id >= 0 && id <= static_cast<int32_t>(LayerMasks().size()),
                                  "a path resolved to a mask the layer does not have");
            } catch (const CliError& refused) {
                HALVEX_FUZZ_CHECK(refused.code() == ExitCode::kBadInput,
                                  "a mask refused with another exit code");
            }
            break;
        default:
            HALVEX_FUZZ_CHECK(false, "an assignment of a kind that holds no value");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Panel();
    return 0;
}

// The input is the text after "--set ".
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t equals = text.find('=');
    CheckValueText(equals == std::string::npos ? text : text.substr(equals + 1));
    CheckAssignment(text);
    return 0;
}
