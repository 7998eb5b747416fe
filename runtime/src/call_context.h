// The call in progress: what the effect reference points to, and the current call of each
// thread for the callbacks that carry no effect reference.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "host/records.h"

namespace halvex::runtime {
class Host;
}

namespace halvex::runtime::detail {

struct HostState;

struct CallContext {
    Host* host = nullptr;
    std::vector<ParamDef> added_params;
    std::map<int32_t, ParamDef> panel_updates;
    int64_t panel_update_count = 0;
};

// The thread's current call, or null outside every call.
CallContext* CurrentCall();
// Makes context the thread's current call and returns the one it replaces.
CallContext* SwapCurrentCall(CallContext* context);

inline HostEffectRef EffectRefOf(CallContext* context) {
    return reinterpret_cast<HostEffectRef>(context);
}
inline CallContext* ContextOf(HostEffectRef effect_ref) {
    return reinterpret_cast<CallContext*>(effect_ref);
}

// The host behind an effect reference, or behind the thread's current call; null for neither.
HostState* StateOf(HostEffectRef effect_ref);
HostState* CurrentState();
// For the iteration, whose record carries the effect reference.
HostState* StateOf(const HostInData* in_data);

}  // namespace halvex::runtime::detail
