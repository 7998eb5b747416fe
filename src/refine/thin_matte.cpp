#include "refine/thin_matte.h"

#include "passes/separable_pass.h"
#include "passes/window_pass.h"

namespace halvex {
namespace {

template <Extreme E>
HostError SeparableExtreme(HostInData* in_data, ProgressRecord& progress, World* scratch,
                           World* output, double radius) {
    if (!(radius > 0.0)) return kHostErrorNone;
    const WindowExtreme<E> window{static_cast<int32_t>(radius),
                                  radius - in_data->utils->floor(radius)};
    return RunSeparablePasses(in_data, progress, scratch, output, PassDirection::kVertical, window);
}

}  // namespace

HostError GrowMatte(HostInData* in_data, ProgressRecord& progress, World* scratch, World* output,
                    double radius) {
    return SeparableExtreme<Extreme::kMaximum>(in_data, progress, scratch, output, radius);
}

HostError ShrinkMatte(HostInData* in_data, ProgressRecord& progress, World* scratch, World* output,
                      double radius) {
    return SeparableExtreme<Extreme::kMinimum>(in_data, progress, scratch, output, radius);
}

HostError ThinMatte(HostInData* in_data, ProgressRecord& progress, World* scratch, World* output,
                    double thin_value) {
    // The sign only chooses the extreme: −3 grows by as much as 3 shrinks.
    if (thin_value > 0.0) return ShrinkMatte(in_data, progress, scratch, output, thin_value);
    if (thin_value < 0.0) return GrowMatte(in_data, progress, scratch, output, -thin_value);
    return kHostErrorNone;
}

}  // namespace halvex
