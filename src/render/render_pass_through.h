// The pass-through copy: the output becomes the input layer, all four channels unchanged.
#pragma once

#include "common/host_calls.h"
#include "host/records.h"

namespace halvex {

// One host iteration over the whole output world, a row per call, 8-bit or 16-bit by the
// output's depth, with the input layer as source. The progress base grows by the increment
// afterwards, whatever the iteration returned. Returns the iteration's result.
HostError PassThroughCopy(HostInData* in_data, ProgressRecord& progress, World* input_layer,
                          World* output);

}  // namespace halvex
