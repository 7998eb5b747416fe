// The benchmarks of one frame format, registered format after format so that a run takes a
// format's frame copy, stages and renders together, on one scene.
#pragma once

#include <string>
#include <string_view>

#include "synthetic_plate.h"

namespace halvex::bench {

// "render_default/4K/16-bit": what scripts/bench.sh splits into the case and the format.
std::string BenchmarkName(std::string_view kind, const FrameFormat& format);

// The floor: one frame's bytes copied, on the run's threads.
void RegisterFrameCopy(const FrameFormat& format);
// Every stage of the render on its own, called directly with the host's records.
void RegisterStages(const FrameFormat& format);
// The whole render through the loaded module, default and with every refinement on.
void RegisterRenders(const FrameFormat& format);

}  // namespace halvex::bench
