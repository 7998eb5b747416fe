// The parameter-utility service: every panel update is kept, so the panel can be read back.
#include "call_context.h"
#include "callback_boundary.h"
#include "service_tables.h"

namespace halvex::runtime::detail {

namespace {

HostError UpdateParamUi(HostEffectRef effect_ref, int32_t index, const ParamDef* def) {
    return Guarded(StateOf(effect_ref), Operation::kUpdateParamUi, [&](HostState&) {
        if (index < 0 || def == nullptr) return kRefused;
        CallContext* context = ContextOf(effect_ref);
        context->panel_updates[index] = *def;
        ++context->panel_update_count;
        return kOk;
    });
}

}  // namespace

const ParamUtilsService& ParamUtilsTable() {
    static const ParamUtilsService table{&UpdateParamUi};
    return table;
}

}  // namespace halvex::runtime::detail
