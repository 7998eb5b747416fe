#include "direct_call.h"

namespace halvex::bench {

DirectCall::DirectCall(runtime::EffectInstance& effect, const World& layer)
    : params_(effect.params()), call_(effect.host(), effect.settings(), effect.global_data()) {
    params_.at(0).u.layer = layer;
    for (ParamDef& def : params_) pointers_.push_back(&def);
}

}  // namespace halvex::bench
