// halvex-key --version: the program's own version and the version the effect module reports
// when it is set up, which is what a host sees of it.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/commands.h"
#include "halvex/cli/effect_session.h"
#include "halvex/runtime/effect_instance.h"
#include "halvex/runtime/host.h"
#include "halvex/runtime/loader.h"

namespace halvex::cli {

std::string ModuleVersionText(uint32_t word) {
    // Major in bits 19-21, minor in 15-18, bug fix in 11-14, stage in 9-10, build in 0-8.
    static constexpr const char* kStages[] = {"development", "alpha", "beta", "release"};
    char text[96];
    std::snprintf(text, sizeof text, "%u.%u.%u (%s, build %u; version word 0x%x)",
                  word >> 19 & 0x7u, word >> 15 & 0xfu, word >> 11 & 0xfu,
                  kStages[word >> 9 & 0x3u], word & 0x1ffu, word);
    return text;
}

void RunVersion(const std::string& module_path, std::FILE* out) {
    std::fprintf(out, "halvex-key %s\n", HALVEX_PROGRAM_VERSION);
    std::fflush(out);
    runtime::Host host;
    std::optional<runtime::LoadedModule> module;
    try {
        module.emplace(runtime::LoadedModule::Load(module_path));
    } catch (const runtime::LoadError& error) {
        throw BadInput(std::string("cannot load the effect module: ") + error.what() +
                       " (give another with --module PATH)");
    }
    runtime::EffectInstance effect(host, *module);
    const runtime::CallResult setup = effect.GlobalSetup();
    if (!setup.ok())
        throw EffectError(module_path + ": global setup: " + DescribeEffectFailure(setup));
    const runtime::RegisteredEntry& entry = module->effect_entry();
    // "$$$/KV/Effect/Name/HalvexKey=Halvex Key": the default name follows the key.
    const std::size_t equals = entry.name_key.find('=');
    const std::string name =
        equals == std::string::npos ? entry.name_key : entry.name_key.substr(equals + 1);
    std::fprintf(out, "module %s: %s %s, match name \"%s\", interface %d.%d\n", module_path.c_str(),
                 name.c_str(), ModuleVersionText(setup.out.version).c_str(),
                 entry.match_name.c_str(), entry.version, entry.sub_version);
}

}  // namespace halvex::cli
