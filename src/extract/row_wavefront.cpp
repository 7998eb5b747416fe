#include "extract/row_wavefront.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace halvex {
namespace {

// How a lane waits for the band before its own. That band is usually a block or less ahead, a
// few microseconds, so the lane first spins, then gives its core away a few times, then sleeps
// until the band publishes: a band whose thread the system has taken away may be gone for
// milliseconds, and spinning lanes would only compete with it for the cores.
constexpr int32_t kSpins = 256;
constexpr int32_t kYields = 16;
// A wait this long means the band waited for lost its thread (see lane_limit_).
constexpr std::chrono::microseconds kCongestedWait{1000};

}  // namespace

HostError ReportRowStart(HostInData* in_data, ProgressRecord& progress) {
    if (const HostError error =
            in_data->progress(in_data->effect_ref, progress.base, progress.total)) {
        return error;
    }
    ++progress.base;
    return kHostErrorNone;
}

RowWavefront::RowWavefront(HostInData* in_data, ProgressRecord& progress, int32_t rows,
                           int32_t columns, bool follows_previous_row)
    : in_data_(in_data),
      progress_(progress),
      rows_(rows),
      columns_(columns),
      follows_previous_row_(follows_previous_row) {}

RowWavefront::Band RowWavefront::ClaimBand() {
    std::lock_guard lock(claim_mutex_);
    Band band{bands_claimed_.load(std::memory_order_relaxed), next_row_, 0};
    while (band.rows < kBandRows && stop_ == kHostErrorNone && next_row_ < rows_) {
        if (const HostError error = ReportRowStart(in_data_, progress_)) {
            stop_ = error;
            break;
        }
        ++next_row_;
        ++band.rows;
    }
    if (band.rows > 0) {
        // The next band claims after this, under the same lock, so it sees the slot cleared.
        done_[static_cast<std::size_t>(band.index % kRing)].value.store(0,
                                                                        std::memory_order_relaxed);
        bands_claimed_.store(band.index + 1, std::memory_order_relaxed);
    }
    return band;
}

bool RowWavefront::Followed(const Band& band) const {
    return bands_claimed_.load(std::memory_order_relaxed) > band.index + 1;
}

int32_t RowWavefront::AwaitPreviousBand(const Band& band, int32_t columns) const {
    if (band.index == 0) return columns_;
    const std::atomic<int32_t>& previous =
        done_[static_cast<std::size_t>((band.index - 1) % kRing)].value;
    // Acquire: the previous band's pixels up to what it has published are visible from here on.
    int32_t done = previous.load(std::memory_order_acquire);
    for (int32_t spins = 0; done < columns && spins < kSpins; ++spins) {
        done = previous.load(std::memory_order_acquire);
    }
    for (int32_t yields = 0; done < columns && yields < kYields; ++yields) {
        std::this_thread::yield();
        done = previous.load(std::memory_order_acquire);
    }
    if (done >= columns) return done;
    // The lanes that sleep through the same stall all saw this limit: one of them halves it.
    int32_t limit = lane_limit_.load(std::memory_order_relaxed);
    const auto asleep = std::chrono::steady_clock::now();
    while (done < columns) {
        previous.wait(done, std::memory_order_acquire);
        done = previous.load(std::memory_order_acquire);
    }
    if (std::chrono::steady_clock::now() - asleep > kCongestedWait) {
        lane_limit_.compare_exchange_strong(limit, std::max(1, limit / 2),
                                            std::memory_order_relaxed);
    }
    return done;
}

void RowWavefront::Publish(const Band& band, int32_t columns_done) {
    std::atomic<int32_t>& slot = done_[static_cast<std::size_t>(band.index % kRing)].value;
    slot.store(columns_done, std::memory_order_release);
    // Wakes a lane that went to sleep waiting; costs a load when none did.
    slot.notify_all();
}

bool RowWavefront::LeaveIfTooMany() {
    const int32_t limit = lane_limit_.load(std::memory_order_relaxed);
    if (active_lanes_.load(std::memory_order_relaxed) <= limit) return false;
    // Of lanes deciding at once, each sees another count, so no more leave than should, and
    // the limit is at least 1: every row is still claimed by someone.
    if (active_lanes_.fetch_sub(1, std::memory_order_acq_rel) > limit) return true;
    active_lanes_.fetch_add(1, std::memory_order_relaxed);
    return false;
}

HostError RowWavefront::stop() {
    std::lock_guard lock(claim_mutex_);
    return stop_;
}

}  // namespace halvex
