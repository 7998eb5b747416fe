#include "halvex/cli/progress_bar.h"

#include <algorithm>

namespace halvex::cli {

ProgressBar::ProgressBar(bool enabled, int32_t frame_count, std::FILE* stream)
    : enabled_(enabled), frame_count_(frame_count), stream_(stream) {}

ProgressBar::~ProgressBar() { Finish(); }

std::string ProgressBar::Line(int32_t frame_in_run, int32_t frame_count, int32_t frame, int32_t percent) {
    constexpr int kWidth = 30;
    const int filled = std::clamp(percent, 0, 100) * kWidth / 100;
    std::string line = "frame " + std::to_string(frame_in_run) + "/" + std::to_string(frame_count) + " (" +
                       std::to_string(frame) + ") [";
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(kWidth - filled), '-');
    return line + "] " + std::to_string(std::clamp(percent, 0, 100)) + "%";
}

void ProgressBar::StartFrame(int32_t frame_in_run, int32_t frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    frame_in_run_ = frame_in_run;
    frame_ = frame;
    last_percent_ = -1;
    Draw(0);
}

void ProgressBar::Report(int32_t base, int32_t total) {
    if (!enabled_ || total <= 0) return;
    // The effect's total is an estimate and its base may run past it.
    const int32_t percent = static_cast<int32_t>(std::min<int64_t>(100, int64_t{std::max(base, 0)} * 100 / total));
    std::lock_guard<std::mutex> lock(mutex_);
    if (percent == last_percent_) return;
    Draw(percent);
}

void ProgressBar::Draw(int32_t percent) {
    if (!enabled_) return;
    last_percent_ = percent;
    std::fprintf(stream_, "\r%s", Line(frame_in_run_, frame_count_, frame_, percent).c_str());
    std::fflush(stream_);
    drawn_ = true;
}

void ProgressBar::Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (enabled_ && drawn_) {
        std::fputc('\n', stream_);
        std::fflush(stream_);
    }
    drawn_ = false;
}

}  // namespace halvex::cli
