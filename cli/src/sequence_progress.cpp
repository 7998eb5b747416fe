/*
 * Shows how a run over a list of frames advances, either as a bar redrawn in place on a terminal
 * or as log lines. StartFrame moves the bar to a frame, Report advances it, and FrameDone or
 * FrameSkipped closes the oldest open frame. Two positions are kept apart, since frames overlap:
 * keying_ is the frame in the key, current_ the number of frames finished. One mutex guards both
 * positions and the stream, so calls may come from several threads.
 */
#include "halvex/cli/sequence_progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "halvex/cli/frame_sequence.h"

namespace halvex::cli {
namespace {

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Plural(int64_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

// An empty clock falls back to the steady clock, which does not jump when the system time is set.
// started_ calls clock_, so clock_ must be declared before it in the class.
SequenceProgress::SequenceProgress(ProgressStyle style, std::vector<int32_t> frames,
                                   int32_t threads, std::FILE* stream, Clock clock)
    : style_(style),
      frames_(std::move(frames)),
      stream_(stream),
      clock_(clock ? std::move(clock) : Clock(SteadySeconds)),
      started_(clock_()) {
    if (style_ == ProgressStyle::kLog) {
        std::fprintf(stream_, "openjd_status: keying %s (%s) on %s\n",
                     Plural(static_cast<int64_t>(frames_.size()), "frame").c_str(),
                     FrameListText(frames_).c_str(), Plural(threads, "thread").c_str());
        std::fflush(stream_);
    }
}

SequenceProgress::~SequenceProgress() { Finish(); }

double SequenceProgress::Now() const { return clock_(); }

std::string SequenceProgress::Duration(double seconds) {
    // Rounding comes before the split, so 59.6 gives "1m 00s" and not "60s". From an hour up the
    // seconds are dropped: 3725 gives "1h 02m". Negative input counts as 0.
    const int64_t s = static_cast<int64_t>(std::llround(std::max(seconds, 0.0)));
    char text[32];
    if (s < 60) {
        std::snprintf(text, sizeof text, "%llds", static_cast<long long>(s));
    } else if (s < 3600) {
        std::snprintf(text, sizeof text, "%lldm %02llds", static_cast<long long>(s / 60),
                      static_cast<long long>(s % 60));
    } else {
        std::snprintf(text, sizeof text, "%lldh %02lldm", static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60));
    }
    return text;
}

void SequenceProgress::StartFrame(std::size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    keying_ = index;
    in_frame_ = true;
    // Set once for the whole run: it is the origin from which DrawBar measures the pace, so a
    // frame must be started before the first FrameDone.
    if (first_started_ < 0.0) first_started_ = Now();
    last_percent_ = -1;
    DrawBar(0);
}

// May be called very often: it redraws only when the whole percentage changes, and drops reports
// that arrive after the bar's frame has finished. A base of 30 out of 40 gives 75. The product is
// taken in 64 bits, as a base above about 21 million times 100 would overflow 32.
void SequenceProgress::Report(int32_t base, int32_t total) {
    if (style_ != ProgressStyle::kTerminal || total <= 0) return;
    // The effect's total is an estimate and its base may run past it.
    const int32_t percent =
        static_cast<int32_t>(std::min<int64_t>(100, int64_t{std::max(base, 0)} * 100 / total));
    std::lock_guard<std::mutex> lock(mutex_);
    if (!in_frame_ || percent == last_percent_) return;
    DrawBar(percent);
}

// The caller must hold mutex_, and percent must lie in 0 to 100, or the unsigned width of the
// dashes would wrap. At 50 percent, 15 of the 30 places are filled.
void SequenceProgress::DrawBar(int32_t percent) {
    if (style_ != ProgressStyle::kTerminal || keying_ >= frames_.size()) return;
    last_percent_ = percent;
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    const std::size_t count = frames_.size();
    std::string line = "frame " + std::to_string(keying_ + 1) + "/" + std::to_string(count) + " (" +
                       std::to_string(frames_[keying_]) + ") [";
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(kWidth - filled), '-');
    line += "] " + std::to_string(percent) + "%";
    if (count > 1) {
        // With two frames before this one, 50 percent of it keyed and ten in all, the run stands
        // at (2 + 0.5) / 10, or 25%.
        const double run =
            (static_cast<double>(keying_) + percent / 100.0) / static_cast<double>(count);
        line += "  run " + std::to_string(static_cast<int>(run * 100.0)) + "%";
        if (keyed_ > 0) {
            // The pace at which frames came out, over the frames keyed: skipped frames cost
            // nothing, and frames in flight overlap.
            const double per_frame = (last_finished_ - first_started_) / keyed_;
            // If four frames came out in 20 s, the pace is 5 s each; six remaining make 30 s, less
            // the 2 s since the last one finished, so 28 s left. Duration shows 0s once a slow
            // frame has used up the estimate.
            const double left =
                per_frame * static_cast<double>(count - current_) - (Now() - last_finished_);
            line += ", " + Duration(left) + " left";
        }
    }
    const std::size_t length = line.size();
    // The carriage return does not erase the old line, so blanks cover the tail of a longer one.
    // The length kept is that without the padding.
    if (length < drawn_length_) line.append(drawn_length_ - length, ' ');
    drawn_length_ = length;
    std::fprintf(stream_, "\r%s", line.c_str());
    std::fflush(stream_);
}

// The frame is identified by current_ and not by an argument, so results must be reported in list
// order, skipped ones included. Calls beyond the end of the list are ignored.
void SequenceProgress::FrameDone(const std::string& output_file, const FrameTimes& times) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (current_ >= frames_.size()) return;
    ++keyed_;
    last_finished_ = Now();
    if (style_ == ProgressStyle::kLog) {
        std::fprintf(stream_, "frame %d done in %s s (read %s s, key %s s, write %s s): %s\n",
                     frames_[current_], Fixed(times.total(), 2).c_str(),
                     Fixed(times.read, 2).c_str(), Fixed(times.key, 2).c_str(),
                     Fixed(times.write, 2).c_str(), output_file.c_str());
    }
    FrameFinished();
}

void SequenceProgress::FrameSkipped(const std::string& output_file) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (current_ >= frames_.size()) return;
    ++skipped_;
    if (style_ == ProgressStyle::kLog) {
        std::fprintf(stream_, "frame %d skipped, the output exists: %s\n", frames_[current_],
                     output_file.c_str());
    }
    FrameFinished();
}

// The caller must hold mutex_. current_ moves on only after the comparison, which needs the index
// of the frame just finished. The flush also sends out the line its caller printed; three of eight
// frames give 37.5.
void SequenceProgress::FrameFinished() {
    // The bar stays with a frame that went into the key meanwhile.
    if (keying_ == current_) {
        DrawBar(100);
        in_frame_ = false;
    }
    ++current_;
    if (style_ == ProgressStyle::kLog) {
        const double percent =
            100.0 * static_cast<double>(current_) / static_cast<double>(frames_.size());
        std::fprintf(stream_, "openjd_progress: %s\n", Fixed(percent, 1).c_str());
        std::fflush(stream_);
    }
}

void SequenceProgress::Say(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Ends the bar's line so that the message does not overwrite it; with the length back at 0 the
    // next bar starts afresh without padding.
    if (style_ == ProgressStyle::kTerminal && drawn_length_ > 0) {
        std::fputc('\n', stream_);
        drawn_length_ = 0;
    }
    std::fprintf(stream_, "%s\n", line.c_str());
    std::fflush(stream_);
}

void SequenceProgress::Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (style_ == ProgressStyle::kTerminal && drawn_length_ > 0) {
        std::fputc('\n', stream_);
        std::fflush(stream_);
        drawn_length_ = 0;
    }
    // The summary appears once, although the destructor calls Finish again, and only when every
    // frame was done or skipped; a run that stopped early gets none.
    if (style_ == ProgressStyle::kLog && current_ == frames_.size() && !finished_) {
        std::string summary = Plural(keyed_, "frame") + " keyed";
        if (skipped_ > 0) summary += ", " + std::to_string(skipped_) + " skipped";
        std::fprintf(stream_, "openjd_status: %s, in %s s\n", summary.c_str(),
                     Fixed(Now() - started_, 1).c_str());
        std::fflush(stream_);
    }
    finished_ = true;
}

}  // namespace halvex::cli
