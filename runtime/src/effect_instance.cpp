#include "halvex/runtime/effect_instance.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "halvex/runtime/host.h"

namespace halvex::runtime {

std::string CallResult::message() const {
    return std::string(out.return_msg, strnlen(out.return_msg, sizeof out.return_msg));
}

EffectInstance::EffectInstance(Host& host, const LoadedModule& module)
    : host_(host), module_(module) {}

EffectInstance::~EffectInstance() {
    if (global_data_ != nullptr) GlobalSetdown();
}

CallResult EffectInstance::Call(int32_t command, std::vector<ParamDef>& params, World* output,
                                const CallSettings& settings,
                                const std::function<void(CallRecords&)>& after_call) {
    std::vector<ParamDef*> pointers;
    pointers.reserve(params.size());
    for (ParamDef& def : params) pointers.push_back(&def);

    CallRecords records(host_, settings, global_data_);
    CallResult result;
    result.error =
        module_.filter_main()(command, &records.in, &records.out,
                              pointers.empty() ? nullptr : pointers.data(), output, nullptr);
    result.out = records.out;
    if (after_call) after_call(records);
    return result;
}

CallResult EffectInstance::About() { return Command(kCommandAbout); }

CallResult EffectInstance::GlobalSetup() {
    CallResult result = Command(kCommandGlobalSetup);
    if (result.ok()) global_data_ = result.out.global_data;
    return result;
}

CallResult EffectInstance::ParamsSetup() {
    std::vector<ParamDef> none;
    return Call(kCommandParamsSetup, none, nullptr, settings_, [&](CallRecords& records) {
        // The host declares the input layer itself, at index 0.
        params_.assign(1, ParamDef{});
        params_[0].type = kParamTypeLayer;
        params_.insert(params_.end(), records.added_params().begin(), records.added_params().end());
        // A path parameter starts on the mask its default names: mask n has identifier n.
        for (ParamDef& def : params_) {
            if (def.type == kParamTypePath) def.u.path.path_id = def.u.path.default_value;
        }
    });
}

CallResult EffectInstance::UpdateParamsUi() {
    return Call(kCommandUpdateParamsUi, params_, nullptr, settings_, [&](CallRecords& records) {
        for (const auto& [index, def] : records.panel_updates()) panel_[index] = def;
    });
}

CallResult EffectInstance::Render(const World& input, World& output) {
    return Render(input, output, settings_);
}

CallResult EffectInstance::Render(const World& input, World& output, const CallSettings& settings) {
    // A copy per render, so that renders on several threads each see their own input layer.
    std::vector<ParamDef> params = params_;
    if (params.empty()) params.assign(1, ParamDef{});
    params[0].type = kParamTypeLayer;
    params[0].u.layer = input;
    return Call(kCommandRender, params, &output, settings);
}

CallResult EffectInstance::GlobalSetdown() {
    CallResult result = Command(kCommandGlobalSetdown);
    global_data_ = result.out.global_data;
    return result;
}

CallResult EffectInstance::Command(int32_t command, World* output) {
    return Call(command, params_, output, settings_);
}

ParamDef& EffectInstance::param(int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= params_.size()) {
        throw std::out_of_range("parameter " + std::to_string(index) + ": the effect declared " +
                                std::to_string(params_.size()) + " parameters");
    }
    return params_[static_cast<std::size_t>(index)];
}

void EffectInstance::SetValue(int32_t index, int32_t value) {
    ParamDef& def = param(index);
    switch (def.type) {
        case kParamTypeSlider:
            def.u.slider.value = value;
            break;
        case kParamTypeCheckbox:
            def.u.checkbox.value = value;
            break;
        case kParamTypePath:
            def.u.path.path_id = value;
            break;
        default:
            throw std::invalid_argument("parameter " + std::to_string(index) +
                                        " holds no value (type " + std::to_string(def.type) + ")");
    }
}

}  // namespace halvex::runtime
