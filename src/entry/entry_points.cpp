// The module's only exported symbols. Everything else is built hidden, and the linker's
// version script keeps it local.
#include <cstdint>
#include <new>

#include "entry/filter_main.h"
#include "entry/registration.h"
#include "host/entry.h"

#define HALVEX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The host's process is not ours to unwind: whatever escapes a command (our own allocations,
// or a host callback written in C++ that throws) ends here as an error code.
template <class Call>
HostError AtTheBoundary(Call&& call) noexcept {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return kHostErrorOutOfMemory;
    } catch (...) {
        return kHostErrorInternal;
    }
}

}  // namespace

HALVEX_EXPORT HostError FilterMain(int32_t command, HostInData* in_data, HostOutData* out_data,
                                   ParamDef* params[], World* output, void* /*extra*/) {
    return AtTheBoundary([&] {
        return halvex::DispatchCommand(static_cast<uint32_t>(command), in_data, out_data, params,
                                       output);
    });
}

HALVEX_EXPORT HostError PluginDataEntryFunction(void* host, HostRegisterFunc register_entry) {
    return AtTheBoundary([&] { return halvex::RegisterEffects(host, register_entry); });
}

// The host calls the entry points through these types: a signature that drifted from them
// would still link and then break every call.
[[maybe_unused]] static constexpr FilterMainFunc kFilterMainType = &FilterMain;
[[maybe_unused]] static constexpr PluginDataEntryFunc kPluginDataEntryType =
    &PluginDataEntryFunction;
