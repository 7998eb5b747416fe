// "Edge Thin": moves the matte's edge inwards (positive values, a minimum filter) or outwards
// (negative values, a maximum filter) by a fractional number of pixels. A vertical pass runs
// from the output world's alpha into the scratch world's alpha, then a horizontal pass back.
#pragma once

#include "common/host_calls.h"
#include "host/records.h"

namespace halvex {

// 0 does nothing; a positive value shrinks by it, a negative one grows by its magnitude.
HostError ThinMatte(HostInData* in_data, ProgressRecord& progress, World* scratch, World* output,
                    double thin_value);

// Separable maximum (Grow) and minimum (Shrink) of output's alpha over radius pixels through
// scratch, which must have output's size and depth; only the alpha channels are written. A
// radius not above 0 returns 0 at once. Otherwise the base grows by two increments; a failed
// vertical pass skips the horizontal one and leaves the matte unchanged. Returns the first
// error.
HostError GrowMatte(HostInData* in_data, ProgressRecord& progress, World* scratch, World* output,
                    double radius);
HostError ShrinkMatte(HostInData* in_data, ProgressRecord& progress, World* scratch, World* output,
                      double radius);

}  // namespace halvex
