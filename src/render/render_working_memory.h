// The memory one render owns for the length of the call: three intermediate worlds at the
// output's depth and the distance buffer that both colour-estimation runs share.
#pragma once

#include <cstdint>

#include "host/records.h"

namespace halvex {

struct WorkingMemory {
    HostMemHandle distance_handle = nullptr;
    uint32_t* distance_buffer = nullptr;  // one cell per pixel, row after row

    World region_map{};
    World foreground_estimate{};  // free again after the alpha: the scratch of thin and feather
    World background_estimate{};

    // Only a world whose creation succeeded is given back.
    bool region_map_made = false;
    bool foreground_estimate_made = false;
    bool background_estimate_made = false;
};

// Bytes of a distance buffer for a width x height layer: four per pixel, computed in 64 bits.
// False for a negative size or one that 64 bits cannot hold, so a huge layer is refused
// rather than given a buffer that wrapped round to something small.
bool DistanceBufferBytes(int32_t width, int32_t height, uint64_t& bytes);

// Makes and locks the distance buffer. Returns kHostErrorOutOfMemory, having taken nothing,
// when the size cannot be had or the host gives no handle.
HostError MakeDistanceBuffer(HostInData* in_data, int32_t width, int32_t height,
                             WorkingMemory& memory);

// Creates the region map, then the foreground estimate, then the background estimate, each
// only after the one before succeeded. Returns the first creation error.
HostError CreateIntermediateWorlds(HostInData* in_data, int32_t width, int32_t height, bool deep,
                                   WorkingMemory& memory);

// Gives everything back: each world that was made, in the order of creation (a failing
// disposal does not stop the others), then the distance buffer. Returns the first error of
// the disposals, then of the buffer's unlock and dispose.
HostError ReleaseWorkingMemory(HostInData* in_data, WorkingMemory& memory);

}  // namespace halvex
