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

// Where an installed module lies below the prefix: PREFIX/bin/halvex-key loads
// PREFIX/lib/halvex-key/halvex_key.so, wherever the prefix was put.
inline constexpr const char* kInstalledModuleFolder = "lib/halvex-key";

// The path of the running program (/proc/self/exe).
std::string RunningProgram();

// halvex_key.so beside the running program (a build tree), else in the installed module
// folder under the program's prefix; the former when neither exists, for the message.
std::string DefaultModulePath();

// "the effect reported error 4" plus its message, when it wrote one.
std::string DescribeEffectFailure(const runtime::CallResult& result);

}  // namespace halvex::cli
