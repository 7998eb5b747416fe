// The plate a render benchmark keys and the output it writes, kept from one repetition to the
// next, since painting a 4K plate takes longer than rendering it.
#pragma once

#include "halvex/runtime/world.h"
#include "synthetic_plate.h"

namespace halvex::bench {

struct Plate {
    FrameFormat format;
    runtime::OwnedWorld layer;
    runtime::OwnedWorld output;
};

// The plate of that format on the run's host, with its paths set as the host's masks; a plate
// of another format is dropped first.
Plate& PlateFor(const FrameFormat& format);
// Drops the plate, before the host goes.
void DropPlate();

}  // namespace halvex::bench
