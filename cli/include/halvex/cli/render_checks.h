// What a render refuses before it reads its first frame: outputs it could not write (no
// writer, a format without alpha, a missing or read-only folder), an output that would
// overwrite one of its own inputs, and frames of a sequence that are not there, all of them
// listed at once. Messages name the user's files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "halvex/cli/frame_sequence.h"
#include "halvex/cli/image_files.h"

namespace halvex::cli {

struct RenderFiles {
    FramePattern input;
    FramePattern trimap;     // empty text: none
    std::string paths_file;  // empty: none
    FramePattern output;
    WriteOptions output_options;
    FramePattern matte_output;  // empty text: none
    WriteOptions matte_options;
};

// Throws CliError: bad input for outputs that can never work, image errors for files that
// are missing or folders that cannot be written.
void CheckRenderFiles(const RenderFiles& files, const std::vector<int32_t>& frames);

// "4, 7-9, 12": frame numbers with runs shortened.
std::string DescribeFrames(const std::vector<int32_t>& frames);

}  // namespace halvex::cli
