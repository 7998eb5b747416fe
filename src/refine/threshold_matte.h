// "Edge Threshold": pushes alpha values well below a level towards 0 along a logistic step,
// leaving values well above it almost as they are and fully opaque pixels untouched.
#pragma once

#include <cstdint>

#include "common/host_calls.h"
#include "host/records.h"

namespace halvex {

// Rewrites output's alpha in place. Does nothing (and moves no progress) unless
// 1 <= level <= the depth's full value; otherwise the base grows by one increment whatever
// the iteration returned. Returns the iteration's result, or ErrorOutOfMemory when the table
// of new alphas cannot be had (the matte then unchanged).
HostError ThresholdMatte(HostInData* in_data, ProgressRecord& progress, World* output,
                         int32_t level, double steepness);

}  // namespace halvex
