// Where a render's time went, as --verbose tells it: the start-up, from the program's start to
// its first frame (loading the effect module among it, and the image library when the checks
// of the files needed it), and the reading, keying and writing of the frames, each summed over
// them; a render of PNG files alone never loads the image library. A sequence reads and writes its
// frames beside the key of others, so the three add up to more than the frames took.
#pragma once

#include <cstdint>
#include <string>

#include "halvex/cli/sequence_progress.h"

namespace halvex::cli {

struct RunTimes {
    double start_up = 0.0;        // from the program's start until the first frame's read began
    double image_library = -1.0;  // of it, loading the image library; -1: not loaded
    double module = 0.0;          // and loading and setting up the effect module
    int32_t frames = 0;           // keyed, not skipped
    double frames_took = 0.0;     // from the first frame's read to the last frame's write
    FrameTimes summed;            // over the frames keyed
    double image_library_in_frames = -1.0;  // loading it on the first frame's read or write
};

// "start-up 0.35 s (the image library 0.30 s, the effect module 0.02 s)", or without it
// "start-up 0.03 s (the effect module 0.02 s; the image library not loaded)".
std::string DescribeStartUp(const RunTimes& times);
// "8 frames in 2.12 s: reading 0.71 s, keying 1.31 s, writing 1.02 s (summed over the frames,
// which are read and written while others are keyed)", and "; the image library loaded in
// 0.30 s on the way" when a frame's file needed it.
std::string DescribeFrames(const RunTimes& times);

// The program's record of loading the image library (image_library.h): the seconds it took,
// or -1 while it is not loaded.
void NoteImageLibraryLoaded(double seconds);
double ImageLibraryLoadSeconds();

// Seconds since this process started (to the system's clock tick, 10 ms), the dynamic loading
// of the program included.
double ProcessAgeSeconds();

}  // namespace halvex::cli
