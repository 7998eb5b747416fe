#include "call_context.h"

#include "halvex/runtime/host.h"
#include "host_state.h"

namespace halvex::runtime::detail {

namespace {
thread_local CallContext* current_call = nullptr;
}

CallContext* CurrentCall() { return current_call; }

CallContext* SwapCurrentCall(CallContext* context) {
    CallContext* previous = current_call;
    current_call = context;
    return previous;
}

HostState* StateOf(HostEffectRef effect_ref) {
    CallContext* context = ContextOf(effect_ref);
    return context != nullptr && context->host != nullptr ? &context->host->state() : nullptr;
}

HostState* CurrentState() { return StateOf(EffectRefOf(current_call)); }

HostState* StateOf(const HostInData* in_data) {
    return in_data != nullptr ? StateOf(in_data->effect_ref) : nullptr;
}

}  // namespace halvex::runtime::detail
