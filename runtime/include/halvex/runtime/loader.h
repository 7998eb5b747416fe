// Loading an effect module: dlopen, registration through PluginDataEntryFunction, and the
// command entry point resolved by the name the module registered.
//
//     LoadedModule module = LoadedModule::Load(HALVEX_MODULE_PATH);  // throws LoadError
//     FilterMainFunc filter_main = module.filter_main();
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/entry.h"

namespace halvex::runtime {

// What "load module": names the file and the reason.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The nine arguments of one registration callback, with the texts copied.
struct RegisteredEntry {
    void* host = nullptr;  // as the module passed it back (the loader's list while it loads)
    std::string name_key;
    std::string match_name;
    std::string category_key;
    std::string entry_point_name;
    uint32_t kind = 0;
    int32_t version = 0;
    int32_t sub_version = 0;
    int32_t registration_value = 0;
};

class LoadedModule {
public:
    // Opens the module, registers it and resolves the command entry point of its first
    // effect entry. Throws LoadError when the file cannot be opened, a symbol is missing,
    // registration returns an error, or no entry of the effect kind was registered.
    static LoadedModule Load(const std::string& path);

    LoadedModule(LoadedModule&& other) noexcept;
    LoadedModule& operator=(LoadedModule&& other) noexcept;
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    ~LoadedModule();  // closes the module

    const std::string& path() const { return path_; }
    const std::vector<RegisteredEntry>& entries() const { return entries_; }
    // The registered effect entry whose entry point filter_main() is.
    const RegisteredEntry& effect_entry() const { return entries_[effect_index_]; }
    FilterMainFunc filter_main() const { return filter_main_; }
    PluginDataEntryFunc plugin_data_entry() const { return plugin_data_entry_; }

private:
    LoadedModule() = default;

    std::string path_;
    void* library_ = nullptr;
    std::vector<RegisteredEntry> entries_;
    std::size_t effect_index_ = 0;
    PluginDataEntryFunc plugin_data_entry_ = nullptr;
    FilterMainFunc filter_main_ = nullptr;
};

}  // namespace halvex::runtime
