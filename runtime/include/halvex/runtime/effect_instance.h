// One instance of a loaded effect on a Host, driven through its lifecycle as a compositing
// host would drive it.
//
//     Host host;
//     LoadedModule module = LoadedModule::Load(HALVEX_MODULE_PATH);
//     EffectInstance effect(host, module);
//     ASSERT_EQ(effect.GlobalSetup().error, 0);
//     ASSERT_EQ(effect.ParamsSetup().error, 0);
//     effect.SetValue(114, 0x8000);                // by parameter index
//     CallResult result = effect.Render(input.world(), output.world());
//     EXPECT_TRUE(result.out.out_flags & kOutFlagRenderSucceeded);
//
// The host and the module must outlive the instance; an instance still set up when it ends
// sends global setdown. Renders may run at once on several threads as long as nothing else
// (parameters, settings, other commands) changes meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "halvex/runtime/call_records.h"
#include "halvex/runtime/loader.h"
#include "host/records.h"

namespace halvex::runtime {

class Host;

// What one command gave back: FilterMain's result and the output record after it.
struct CallResult {
    HostError error = 0;
    HostOutData out{};

    bool ok() const { return error == 0; }
    std::string message() const;  // the return-message buffer as text
};

class EffectInstance {
public:
    EffectInstance(Host& host, const LoadedModule& module);
    ~EffectInstance();
    EffectInstance(const EffectInstance&) = delete;
    EffectInstance& operator=(const EffectInstance&) = delete;

    CallResult About();
    CallResult GlobalSetup();  // keeps the global-data handle the module leaves
    // params(): index 0 the input layer, then every added definition; path parameters start on
    // the mask their default names.
    CallResult ParamsSetup();
    CallResult UpdateParamsUi();  // panel(): every update the module made, index -> definition
    // Renders input into output at settings() (or the settings given). input becomes the
    // value of parameter 0 for this call only.
    CallResult Render(const World& input, World& output);
    CallResult Render(const World& input, World& output, const CallSettings& settings);
    CallResult GlobalSetdown();
    // Any command, with the current parameters and no input layer.
    CallResult Command(int32_t command, World* output = nullptr);

    // Time, downsampling and quality of the next calls.
    CallSettings& settings() { return settings_; }

    // The parameter array as the host keeps it. Empty until ParamsSetup.
    std::vector<ParamDef>& params() { return params_; }
    const std::vector<ParamDef>& params() const { return params_; }
    // Throws std::out_of_range for an index the module did not declare.
    ParamDef& param(int32_t index);
    // Sets the value of a slider (16.16), checkbox (0 or 1) or path (identifier) parameter;
    // throws std::invalid_argument for any other kind.
    void SetValue(int32_t index, int32_t value);

    // index -> the definition the panel shows, after every UpdateParamsUi so far.
    const std::map<int32_t, ParamDef>& panel() const { return panel_; }

    HostMemHandle global_data() const { return global_data_; }
    const LoadedModule& module() const { return module_; }
    Host& host() { return host_; }

private:
    // Sends one command; after_call sees the records before they end (added parameters,
    // panel updates).
    CallResult Call(int32_t command, std::vector<ParamDef>& params, World* output,
                    const CallSettings& settings,
                    const std::function<void(CallRecords&)>& after_call = {});

    Host& host_;
    const LoadedModule& module_;
    CallSettings settings_;
    std::vector<ParamDef> params_;
    std::map<int32_t, ParamDef> panel_;
    HostMemHandle global_data_ = nullptr;
};

}  // namespace halvex::runtime
