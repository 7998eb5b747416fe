#include "halvex/cli/effect_session.h"

#include <filesystem>
#include <system_error>

#include "halvex/cli/cli_error.h"

namespace halvex::cli {

EffectSession::EffectSession(const std::string& module_path, int32_t threads) {
    runtime::HostOptions options;
    options.threads = threads;
    // Our worlds are read row by row through row_bytes; padding only costs memory here.
    options.row_padding_bytes = 0;
    host_ = std::make_unique<runtime::Host>(options);
    try {
        module_ = std::make_unique<runtime::LoadedModule>(runtime::LoadedModule::Load(module_path));
    } catch (const runtime::LoadError& error) {
        throw BadInput(std::string("cannot load the effect module: ") + error.what() +
                       " (give another with --module PATH)");
    }
    effect_ = std::make_unique<runtime::EffectInstance>(*host_, *module_);
    runtime::CallResult setup = effect_->GlobalSetup();
    if (!setup.ok()) throw EffectError("global setup: " + DescribeEffectFailure(setup));
    runtime::CallResult params = effect_->ParamsSetup();
    if (!params.ok()) throw EffectError("parameter setup: " + DescribeEffectFailure(params));
    panel_ = ParamPanel::FromDefinitions(effect_->params());
}

// The instance sends global setdown before the module closes.
EffectSession::~EffectSession() { effect_.reset(); }

std::string RunningProgram() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("halvex-key") : program.string();
}

std::string DefaultModulePath() {
    const std::filesystem::path folder = std::filesystem::path(RunningProgram()).parent_path();
    const std::filesystem::path beside = folder / "halvex_key.so";
    const std::filesystem::path installed =
        folder.parent_path() / kInstalledModuleFolder / "halvex_key.so";
    std::error_code error;
    if (!std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error))
        return installed.string();
    return beside.string();
}

std::string DescribeEffectFailure(const runtime::CallResult& result) {
    std::string text = "the effect reported error " + std::to_string(result.error);
    const std::string message = result.message();
    if (!message.empty()) text += ": " + message;
    return text;
}

}  // namespace halvex::cli
