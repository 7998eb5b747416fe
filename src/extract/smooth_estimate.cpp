#include "extract/smooth_estimate.h"

namespace halvex {

HostError SmoothEstimate(HostInData* in_data, ProgressRecord& progress, World* scratch,
                         World* estimate, double radius) {
    return SeparableKernelBlur<KernelChannels::kAll>(in_data, progress, scratch, estimate, radius);
}

}  // namespace halvex
