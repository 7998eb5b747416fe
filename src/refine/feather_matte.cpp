/*
 * Softens a matte by handing its arguments unchanged to the separable kernel blur, limited to
 * alpha.
 */
#include "refine/feather_matte.h"

#include "passes/kernel_pass.h"

namespace halvex {

HostError FeatherMatte(HostInData* in_data, ProgressRecord& progress, World* scratch, World* output,
                       double radius) {
    return SeparableKernelBlur<KernelChannels::kAlpha>(in_data, progress, scratch, output, radius);
}

}  // namespace halvex
