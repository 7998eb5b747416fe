// A one-line progress bar on stderr, driven by the effect's own progress reports (base over
// total), for one frame after another. Silent when stderr is no terminal or --quiet is given.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace halvex::cli {

class ProgressBar {
public:
    // enabled: draw at all; callers pass isatty(stderr) && !quiet.
    ProgressBar(bool enabled, int32_t frame_count, std::FILE* stream = stderr);
    ~ProgressBar();

    void StartFrame(int32_t frame_number_in_run, int32_t frame);
    // Safe to call from the host's worker threads.
    void Report(int32_t base, int32_t total);
    // Ends the line, so that later messages start on their own.
    void Finish();

    // The line as drawn, for tests: "frame 2/3 (12) [######----] 60%".
    static std::string Line(int32_t frame_in_run, int32_t frame_count, int32_t frame, int32_t percent);

private:
    void Draw(int32_t percent);

    bool enabled_;
    int32_t frame_count_;
    std::FILE* stream_;
    std::mutex mutex_;
    int32_t frame_in_run_ = 0;
    int32_t frame_ = 0;
    int32_t last_percent_ = -1;
    bool drawn_ = false;
};

}  // namespace halvex::cli
