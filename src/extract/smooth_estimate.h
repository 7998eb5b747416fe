// Smoothing of a nearest-seed estimate: the estimates are piecewise constant, jumping from
// one seed's colour to the next, so all four channels are blurred with a small separable
// Gaussian before the opacity is worked out from them.
#pragma once

#include "common/host_calls.h"
#include "host/records.h"
#include "passes/kernel_pass.h"

namespace halvex {

// Blurs every pixel of estimate in place by radius pixels (the render passes
// max(1, 3 × downsample scale)), through scratch, which must have the estimate's size and
// depth and whose four channels are overwritten. See SeparableKernelBlur for the errors, the
// progress and the state left on failure.
HostError SmoothEstimate(HostInData* in_data, ProgressRecord& progress, World* scratch,
                         World* estimate, double radius);

}  // namespace halvex
