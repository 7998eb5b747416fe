#include "halvex/runtime/loader.h"

#include <dlfcn.h>

#include <string>
#include <utility>

namespace halvex::runtime {

namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& reason) {
    throw LoadError("load module " + path + ": " + reason);
}

std::string LastDlError() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown dynamic loader error";
}

// The list that registrations on this thread go to while PluginDataEntryFunction runs. The
// callback does not trust its host argument to find it: the module hands that back, and a
// wrong value must not make the host write through it.
thread_local std::vector<RegisteredEntry>* registering = nullptr;

// The registration callback. The texts live in the module's temporary storage, so they are
// copied before returning.
HostError RegisterEntry(void* host, const char* name_key, const char* match_name,
                        const char* category_key, const char* entry_point_name, uint32_t kind,
                        int32_t version, int32_t sub_version, int32_t registration_value) {
    std::vector<RegisteredEntry>* entries = registering;
    if (entries == nullptr) return kHostErrorBadCallbackParameter;
    try {
        auto text = [](const char* s) { return s != nullptr ? std::string(s) : std::string(); };
        entries->push_back({host, text(name_key), text(match_name), text(category_key),
                            text(entry_point_name), kind, version, sub_version,
                            registration_value});
        return kHostErrorNone;
    } catch (...) {
        return kHostErrorOutOfMemory;
    }
}

}  // namespace

LoadedModule LoadedModule::Load(const std::string& path) {
    LoadedModule module;
    module.path_ = path;
    dlerror();
    module.library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module.library_ == nullptr) Fail(path, LastDlError());

    void* entry = dlsym(module.library_, HOST_PLUGIN_DATA_ENTRY_SYMBOL);
    if (entry == nullptr) {
        Fail(path, "no symbol " HOST_PLUGIN_DATA_ENTRY_SYMBOL " (" + LastDlError() + ")");
    }
    module.plugin_data_entry_ = reinterpret_cast<PluginDataEntryFunc>(entry);

    registering = &module.entries_;
    const HostError registered = module.plugin_data_entry_(&module.entries_, &RegisterEntry);
    registering = nullptr;
    if (registered != kHostErrorNone) {
        Fail(path, HOST_PLUGIN_DATA_ENTRY_SYMBOL " returned error " + std::to_string(registered));
    }

    std::size_t effect = 0;
    while (effect < module.entries_.size() && module.entries_[effect].kind != kPluginKindEffect) {
        ++effect;
    }
    if (effect == module.entries_.size()) Fail(path, "no effect was registered");
    module.effect_index_ = effect;

    const std::string& name = module.entries_[effect].entry_point_name;
    dlerror();
    void* filter_main = dlsym(module.library_, name.c_str());
    if (filter_main == nullptr) {
        Fail(path, "no symbol " + name + ", the registered entry point (" + LastDlError() + ")");
    }
    module.filter_main_ = reinterpret_cast<FilterMainFunc>(filter_main);
    return module;
}

LoadedModule::LoadedModule(LoadedModule&& other) noexcept
    : path_(std::move(other.path_)),
      library_(std::exchange(other.library_, nullptr)),
      entries_(std::move(other.entries_)),
      effect_index_(other.effect_index_),
      plugin_data_entry_(std::exchange(other.plugin_data_entry_, nullptr)),
      filter_main_(std::exchange(other.filter_main_, nullptr)) {}

LoadedModule& LoadedModule::operator=(LoadedModule&& other) noexcept {
    if (this != &other) {
        if (library_ != nullptr) dlclose(library_);
        path_ = std::move(other.path_);
        library_ = std::exchange(other.library_, nullptr);
        entries_ = std::move(other.entries_);
        effect_index_ = other.effect_index_;
        plugin_data_entry_ = std::exchange(other.plugin_data_entry_, nullptr);
        filter_main_ = std::exchange(other.filter_main_, nullptr);
    }
    return *this;
}

LoadedModule::~LoadedModule() {
    if (library_ != nullptr) dlclose(library_);
}

}  // namespace halvex::runtime
