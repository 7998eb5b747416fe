// The progress of a run of frames, on stderr, in the form its reader wants.
//
// On a terminal: one line redrawn in place, with the frame's bar from the effect's own
// reports, the share of the whole run done and, once a frame is done, the time left:
//
//     frame 2/40 (12) [#########---------------------] 30%  run 4%, 1m 12s left
//
// Anywhere else (a farm's log, a file, a pipe): lines that farm schedulers and scripts read,
// in a stable form. A line per frame, with its file last so that blanks in a name do no harm,
// and after each a percentage line in Open Job Description's form:
//
//     openjd_status: keying 40 frames (1-40) on 4 threads
//     frame 12 done in 2.41 s (read 0.30 s, key 1.80 s, write 0.31 s): out/k.0012.exr
//     openjd_progress: 2.5
//     frame 13 skipped, the output exists: out/k.0013.exr
//     openjd_progress: 5.0
//     ...
//     openjd_status: 39 frames keyed, 1 skipped, in 96.3 s
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace halvex::cli {

enum class ProgressStyle {
    kSilent,    // --quiet
    kTerminal,  // stderr is a terminal
    kLog,       // stderr is anything else
};

// Where one frame's time went, in seconds.
struct FrameTimes {
    double read = 0.0;   // the input (and trimap) from its file
    double key = 0.0;    // into the effect's worlds, the render, and back
    double write = 0.0;  // the output to its file
    double total() const { return read + key + write; }
};

class SequenceProgress {
public:
    // Seconds from any fixed start; a steady clock unless a test gives its own.
    using Clock = std::function<double()>;

    SequenceProgress(ProgressStyle style, std::vector<int32_t> frames, int32_t threads,
                     std::FILE* stream, Clock clock = {});
    ~SequenceProgress();
    SequenceProgress(const SequenceProgress&) = delete;
    SequenceProgress& operator=(const SequenceProgress&) = delete;

    // The frame at index (of those given at construction) goes into the key; the bar shows it.
    // A sequence may key a frame while the one before it is still being written.
    void StartFrame(std::size_t index);
    // The effect's progress within the frame being keyed; safe from the host's worker threads.
    void Report(int32_t base, int32_t total);
    // The frames finish in the order given at construction, each done or skipped; safe from
    // any thread.
    void FrameDone(const std::string& output_file, const FrameTimes& times);
    void FrameSkipped(const std::string& output_file);
    // A message on a line of its own, between the bar's redraws.
    void Say(const std::string& line);
    // Ends the terminal's line, so that later messages start on their own; after the last
    // frame, also says what the run did.
    void Finish();

    // "45s", "3m 05s", "2h 07m".
    static std::string Duration(double seconds);

private:
    void DrawBar(int32_t percent);
    void FrameFinished();
    double Now() const;

    const ProgressStyle style_;
    const std::vector<int32_t> frames_;
    std::FILE* const stream_;
    const Clock clock_;
    const double started_;

    std::mutex mutex_;
    std::size_t current_ = 0;  // index of the next frame to finish, or frames_.size() when done
    std::size_t keying_ = 0;   // index of the frame in the key
    bool in_frame_ = false;
    double first_started_ = -1.0;  // when the first frame went into the key
    double last_finished_ = 0.0;   // when the last frame keyed was written
    int32_t last_percent_ = -1;
    std::size_t drawn_length_ = 0;
    int32_t keyed_ = 0;
    int32_t skipped_ = 0;
    bool finished_ = false;
};

}  // namespace halvex::cli
