// The frames of a sequence in three stages at once: while frame N is keyed on the calling
// thread, frame N + 1 is read on a thread of its own and frame N - 1 written on another, so
// that a sequence takes about as long as its slowest stage rather than the sum of all three.
//
// Each stage takes the frames in order, and a frame passes to the next stage only when that
// stage is ready for it, so that at most three frames are in flight: the stages of frame i
// start only after the write of frame i - 3 has returned, and a caller may keep its frames'
// state in three slots, frame i in slot i % 3.
//
// A failure ends the run as it would end one frame after another: the frames before the one
// that failed are finished, their writes included; no stage starts a frame after it but the
// read already under way; and the failure of the earliest frame is thrown.
#pragma once

#include <cstddef>
#include <functional>

namespace halvex::cli {

struct FrameStages {
    std::function<void(std::size_t frame)> read;   // on a thread of its own
    std::function<void(std::size_t frame)> key;    // on the calling thread
    std::function<void(std::size_t frame)> write;  // on a thread of its own
};

// Runs frames 0 .. count - 1 through the stages; returns once every stage has stopped.
void RunFramePipeline(std::size_t count, const FrameStages& stages);

// The number of slots a caller keeps its frames' state in.
inline constexpr std::size_t kFramesInFlight = 3;

}  // namespace halvex::cli
