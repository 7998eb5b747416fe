// The module loaded on our host and set up once: global setup, then parameter setup, whose
// definitions give the panel its names and ranges. One session renders every frame of a run.
#pragma once

#include <memory>
#include <string>

#include "halvex/cli/param_panel.h"
#include "halvex/runtime/effect_instance.h"
#include "halvex/runtime/host.h"
#include "halvex/runtime/loader.h"

namespace halvex::cli {

class EffectSession {
public:
    // Throws CliError: bad input when the module cannot be loaded, an effect error when global
    // or parameter setup fails.
    EffectSession(const std::string& module_path, int32_t threads);
    ~EffectSession();

    runtime::Host& host() { return *host_; }
    runtime::EffectInstance& effect() { return *effect_; }
    const ParamPanel& panel() const { return panel_; }

private:
    std::unique_ptr<runtime::Host> host_;
    std::unique_ptr<runtime::LoadedModule> module_;
    std::unique_ptr<runtime::EffectInstance> effect_;
    ParamPanel panel_;
};

// halvex_key.so in the folder of the running program.
std::string ModuleBesideProgram();

// "the effect reported error 4" plus its message, when it wrote one.
std::string DescribeEffectFailure(const runtime::CallResult& result);

}  // namespace halvex::cli
