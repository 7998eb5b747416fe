#include "entry/registration.h"

#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace halvex {
namespace {

constexpr int32_t kInterfaceVersion = 13;
constexpr int32_t kInterfaceSubVersion = 28;

struct RegisteredEffect {
    const char* name_key;
    const char* match_name;  // the fixed identifier, never localized
    const char* category_key;
    const char* entry_point_name;
    int32_t registration_value;
};

// The effects of this module.
constexpr RegisteredEffect kRegisteredEffects[] = {
    {"$$$/KV/Effect/Name/HalvexKey=Halvex Key", "QLMR KRV Extract",
     "$$$/Framewell/FiltersAndEffects/Category/Keying=Keying", HOST_FILTER_MAIN_SYMBOL, 1},
};

// The texts the host sees point into this call's own storage; the host copies what it keeps
// before the callback returns, so nothing of the list outlives the call.
struct RegistrationEntry {
    std::string name_key;
    std::string match_name;
    std::string category_key;
    std::string entry_point_name;
    int32_t registration_value;
};
using RegistrationList = std::vector<RegistrationEntry>;

RegistrationList BuildRegistrationList() {
    RegistrationList list;
    for (const RegisteredEffect& effect : kRegisteredEffects) {
        list.push_back({effect.name_key, effect.match_name, effect.category_key,
                        effect.entry_point_name, effect.registration_value});
    }
    return list;
}

}  // namespace

HostError RegisterEffects(void* host, HostRegisterFunc register_entry) {
    try {
        const RegistrationList list = BuildRegistrationList();
        HostError result = kHostErrorNone;
        for (const RegistrationEntry& entry : list) {
            if (result != kHostErrorNone) break;
            result = register_entry(host, entry.name_key.c_str(), entry.match_name.c_str(),
                                    entry.category_key.c_str(), entry.entry_point_name.c_str(),
                                    kPluginKindEffect, kInterfaceVersion, kInterfaceSubVersion,
                                    entry.registration_value);
        }
        return result;
    } catch (const std::bad_alloc&) {
        // No exception may cross into the host; no list means nothing could be registered.
        return kHostErrorOutOfMemory;
    }
}

}  // namespace halvex
