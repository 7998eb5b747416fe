// Where a render's time went, as --verbose tells it: the start-up, from the program's start to
// its first frame (loading the image library and the effect module among it), and the reading,
// keying and writing of the frames, each summed over them. A sequence reads and writes its
// frames beside the key of others, so the three add up to more than the frames took.
#pragma once

#include <cstdint>
#include <string>

#include "halvex/cli/sequence_progress.h"

namespace halvex::cli {

struct RunTimes {
    double start_up = 0.0;       // from the program's start until the first frame's read began
    double image_library = 0.0;  // of it, loading the image library
    double module = 0.0;         // and loading and setting up the effect module
    int32_t frames = 0;          // keyed, not skipped
    double frames_took = 0.0;    // from the first frame's read to the last frame's write
    FrameTimes summed;           // over the frames keyed
};

// "start-up 0.35 s (the image library 0.30 s, the effect module 0.02 s)".
std::string DescribeStartUp(const RunTimes& times);
// "8 frames in 2.12 s: reading 0.71 s, keying 1.31 s, writing 1.02 s (summed over the frames,
// which are read and written while others are keyed)".
std::string DescribeFrames(const RunTimes& times);

// Seconds since this process started (to the system's clock tick, 10 ms), the dynamic loading
// of the program included.
double ProcessAgeSeconds();

}  // namespace halvex::cli
