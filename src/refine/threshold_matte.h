// "Edge Threshold": pushes alpha values well below a level towards 0 along a logistic step,
// leaving values well above it almost as they are and fully opaque pixels untouched.
#pragma once

#include <cstdint>

#include "common/host_calls.h"
#include "host/records.h"

namespace halvex {

struct ThresholdRecord {
    int32_t level = 0;       // t: where the alpha halves, on the depth's scale
    double steepness = 0.0;  // k: 25.5 / full value, the same curve at both depths
};

// Rewrites output's alpha in place. Does nothing (and moves no progress) unless
// 1 <= level <= the depth's full value; otherwise the base grows by one increment whatever
// the iteration returned. Returns the iteration's result.
HostError ThresholdMatte(HostInData* in_data, ProgressRecord& progress, World* output,
                         int32_t level, double steepness);

template <class P>
HostError ThresholdPixel(void* threshold_record, int32_t x, int32_t y, P* source, P* destination);

}  // namespace halvex
