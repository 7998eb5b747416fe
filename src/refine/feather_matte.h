// "Edge Feather": softens the matte's edge with a separable Gaussian blur of the output
// world's alpha; colour channels are not touched.
#pragma once

#include "common/host_calls.h"
#include "host/records.h"

namespace halvex {

// Blurs output's alpha by radius pixels (0 leaves the matte as it is, yet both passes run),
// through scratch's alpha, which must have output's size and depth. See SeparableKernelBlur
// for the errors, the progress and the state left on failure.
HostError FeatherMatte(HostInData* in_data, ProgressRecord& progress, World* scratch, World* output,
                       double radius);

}  // namespace halvex
