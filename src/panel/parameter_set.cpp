#include "panel/parameter_set.h"

#include <cstring>

#include "common/display_text.h"
#include "params/param_indices.h"

namespace halvex {
namespace {

// -1 appends the parameter at the end of the host's list.
constexpr int32_t kAppendParam = -1;

void CopyName(const char* text, char (&name)[kParamNameSize]) {
    const std::size_t length = strnlen(text, kParamNameSize - 1);
    std::memcpy(name, text, length);
    name[length] = '\0';
}

void FillParamDef(const HostInData* in_data, const ParamSpec& spec, int32_t index, ParamDef& def) {
    std::memset(&def, 0, sizeof def);
    def.id = index;
    def.type = spec.type;
    def.flags = spec.flags;
    if (spec.name != kNoString) CopyName(DisplayText(in_data, spec.name), def.name);

    switch (spec.type) {
        case kParamTypeSlider: {
            SliderValue& slider = def.u.slider;
            slider.value = spec.slider.default_value;
            slider.valid_min = spec.slider.valid_min;
            slider.valid_max = spec.slider.valid_max;
            slider.slider_min = spec.slider.slider_min;
            slider.slider_max = spec.slider.slider_max;
            slider.default_value = spec.slider.default_value;
            slider.precision = spec.slider.precision;
            slider.display_flags = spec.slider.display_flags;
            break;
        }
        case kParamTypeCheckbox:
            // The host keeps the label by pointer; the loaded table keeps the text alive.
            def.u.checkbox.label = DisplayText(in_data, spec.label);
            break;
        case kParamTypePath:
            def.u.path.default_value = spec.path_default;
            break;
        default:
            break;
    }
}

}  // namespace

HostError SetupParams(HostInData* in_data, HostOutData* out_data, ParamDef*[], World*) {
    ParamDef def;
    for (int32_t index = 0; index < kParamCount; ++index) {
        const ParamSpec& spec = kParamSpecs[index];
        if (spec.role == ParamRole::kInputLayer) continue;  // the host declares it
        FillParamDef(in_data, spec, index, def);
        if (HostError error = in_data->add_param(in_data->effect_ref, kAppendParam, &def)) {
            return error;
        }
    }
    out_data->num_params = kParamCount;
    return kHostErrorNone;
}

}  // namespace halvex
