#include "render_setup.h"

#include <cmath>
#include <stdexcept>

#include "host/records.h"
#include "params/param_indices.h"
#include "synthetic_plate.h"

namespace halvex::bench {
namespace {

// A slider value in 16.16 fixed point, as the command line turns a typed value into one.
int32_t Fixed(double value) { return static_cast<int32_t>(std::floor(value * 65536.0 + 0.5)); }

void Require(const runtime::CallResult& result, const char* command) {
    if (!result.ok()) {
        throw std::runtime_error(std::string("bench: ") + command + " failed with " +
                                 std::to_string(result.error) + ": " + result.message());
    }
}

}  // namespace

const char* RenderCaseName(RenderCase render_case) {
    return render_case == RenderCase::kDefault ? "default" : "refined";
}

const runtime::LoadedModule& BenchModule() {
    static const runtime::LoadedModule module = runtime::LoadedModule::Load(HALVEX_MODULE_PATH);
    return module;
}

void SetUpRender(runtime::EffectInstance& effect, RenderCase render_case) {
    Require(effect.GlobalSetup(), "global setup");
    Require(effect.ParamsSetup(), "parameter setup");
    effect.SetValue(kForegroundInsideParam, kInsidePath);
    effect.SetValue(kBackgroundOutsideParam, kOutsidePath);
    if (render_case == RenderCase::kDefault) return;

    effect.SetValue(kEdgeThresholdParam, Fixed(0.5));
    effect.SetValue(kEdgeThinParam, Fixed(2.0));
    effect.SetValue(kEdgeFeatherParam, Fixed(3.0));
    effect.SetValue(kBlendWithOriginalParam, Fixed(0.25));
    // "Cleanup Foreground/Cleanup 1" and "Cleanup Background/Cleanup 1", brushes at their
    // default radius and pressure.
    effect.SetValue(kCleanupSlots[kFirstForegroundCleanupSlot].path, kForegroundStrokePath);
    effect.SetValue(kCleanupSlots[kFirstBackgroundCleanupSlot].path, kBackgroundStrokePath);
}

std::string RenderFailure(const runtime::CallResult& result) {
    if (!result.ok()) {
        return "render failed with " + std::to_string(result.error) + ": " + result.message();
    }
    if ((result.out.out_flags & kOutFlagRenderSucceeded) == 0) {
        return "render returned without its success flag";
    }
    return {};
}

}  // namespace halvex::bench
