#include "record_callbacks.h"

#include "call_context.h"
#include "callback_boundary.h"

namespace halvex::runtime::detail {

HostError AddParam(HostEffectRef effect_ref, int32_t index, const ParamDef* def) {
    return Guarded(StateOf(effect_ref), Operation::kAddParam, [&](HostState&) {
        CallContext* context = ContextOf(effect_ref);
        // The parameter list has the input layer at index 0, so the next index is one past the
        // parameters added so far.
        const auto next_index = static_cast<int32_t>(context->added_params.size()) + 1;
        if (def == nullptr || (index != -1 && index != next_index)) {
            return kRefused;
        }
        context->added_params.push_back(*def);
        return kOk;
    });
}

HostError AbortCheck(HostEffectRef effect_ref) {
    HostState* state = StateOf(effect_ref);
    if (state == nullptr) return kRefused;
    if (const HostError fault = state->faults.Enter(Operation::kAbortCheck)) return fault;
    const int64_t call = state->abort_calls.fetch_add(1) + 1;
    const int64_t after = state->abort_after.load();
    if (after >= 0 && call > after) CancelHost(*state, state->abort_code.load());
    return state->cancel_code.load();
}

HostError Progress(HostEffectRef effect_ref, int32_t base, int32_t total) {
    return Guarded(StateOf(effect_ref), Operation::kProgress, [&](HostState& state) {
        ReportProgress(state, base, total);
        return state.cancel_code.load();
    });
}

}  // namespace halvex::runtime::detail
