// Every stage of a render addresses the output world, the input layer and the render's own
// worlds with one width, height and depth; an output of another size or depth would make them
// read and write past the end of a buffer.
#pragma once

#include "host/records.h"

namespace halvex {

// 0 when the output world and the input layer have the same width, height and depth. Otherwise
// shows a message that names both sizes (or both depths) and returns
// kHostErrorBadCallbackParameter, having touched neither world.
HostError RefuseMismatchedSizes(HostInData* in_data, HostOutData* out_data,
                                const World& input_layer, const World& output);

}  // namespace halvex
