#include "passes/row_wavefronts.h"

#include <algorithm>
#include <chrono>

namespace halvex {
namespace {

// How a lane with nothing ready waits. A round of a band is a few microseconds, so the lane
// first spins on the count of rounds ended, then sleeps until a round ends: a lane whose
// thread the system has taken away may be gone for milliseconds, and spinning lanes would only
// compete with it for the cores. Giving the core away between spins (yield) is no help: on a
// busy machine the lane then waits a whole time slice of some other program.
constexpr std::chrono::microseconds kSpinFor{50};
constexpr int32_t kLoadsBetweenClockReads = 64;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

HostError ReportRowStart(HostInData* in_data, ProgressRecord& progress) {
    if (const HostError error =
            in_data->progress(in_data->effect_ref, progress.base, progress.total)) {
        return error;
    }
    ++progress.base;
    return kHostErrorNone;
}

RowWavefronts::RowWavefronts(HostInData* in_data, ProgressRecord& progress,
                             const WavefrontShape* shapes, int32_t count)
    : in_data_(in_data), progress_(progress), count_(std::clamp(count, 1, kMaxWavefronts)) {
    bool rows_left = false;
    for (int32_t i = 0; i < count_; ++i) {
        // A pass may have rows but no columns, or fewer than none: its rows still report.
        WavefrontShape& shape = fronts_[static_cast<std::size_t>(i)].shape;
        shape = shapes[i];
        shape.first_rows = std::max(shape.first_rows, 0);
        shape.second_rows = std::max(shape.second_rows, 0);
        shape.first_columns = std::max(shape.first_columns, 0);
        shape.second_columns = std::max(shape.second_columns, 0);
        rows_left = rows_left || shape.rows() > 0;
    }
    claims_closed_.store(!rows_left, std::memory_order_relaxed);
}

bool RowWavefronts::Followed(const Front& front, const Band& band) {
    return front.claimed_bands.load(std::memory_order_relaxed) >
           band.index.load(std::memory_order_relaxed) + 1;
}

int32_t RowWavefronts::AboveFirstRow(const Front& front, const Band& band) {
    const int32_t index = band.index.load(std::memory_order_relaxed);
    if (index == 0 || band.opens_pass) return band.columns;
    // Acquire: the band before's pixels up to what it has published are visible from here on.
    return front.SlotOf(index - 1).published.load(std::memory_order_acquire);
}

bool RowWavefronts::Ready(const Front& front, const Band& band) const {
    const int32_t index = band.index.load(std::memory_order_relaxed);
    if (index == 0 || !front.shape.follows_previous_row) return true;
    const Band& before = front.SlotOf(index - 1);
    return before.published.load(std::memory_order_acquire) >=
           band.needs.load(std::memory_order_relaxed);
}

RowWavefronts::Band* RowWavefronts::Start(Band& band) {
    band.started.store(true, std::memory_order_relaxed);
    return &band;
}

RowWavefronts::Band* RowWavefronts::ClaimBand(Front& front) {
    const WavefrontShape& shape = front.shape;
    if (stop_ != kHostErrorNone || front.next_row >= shape.rows()) return nullptr;
    const int32_t index = front.bands_claimed;
    // One band waiting to begin at a time: it makes the band before go in blocks, and a lane
    // takes it as soon as that band has published its first.
    if (index > 0 && !front.SlotOf(index - 1).started.load(std::memory_order_relaxed)) {
        return nullptr;
    }
    // The slot's last band must be finished, and so must the band after it, which read it.
    if (index >= kRing &&
        (front.SlotOf(index).state.load(std::memory_order_acquire) != kDone ||
         front.SlotOf(index + 1).state.load(std::memory_order_acquire) != kDone)) {
        return nullptr;
    }
    const bool first_pass = front.next_row < shape.first_rows;
    const int32_t pass_end = first_pass ? shape.first_rows : shape.rows();
    int32_t rows = 0;
    while (rows < kBandRows && stop_ == kHostErrorNone && front.next_row < pass_end) {
        for (int32_t report = shape.reports.For(front.next_row); report > 0; --report) {
            if (const HostError error = ReportRowStart(in_data_, progress_)) {
                stop_ = error;
                break;
            }
        }
        if (stop_ != kHostErrorNone) break;
        ++front.next_row;
        ++rows;
    }
    bool all_claimed = true;
    for (int32_t i = 0; i < count_; ++i) {
        const Front& other = fronts_[static_cast<std::size_t>(i)];
        all_claimed = all_claimed && other.next_row >= other.shape.rows();
    }
    if (all_claimed || stop_ != kHostErrorNone) {
        claims_closed_.store(true, std::memory_order_release);
    }
    if (rows == 0) return nullptr;

    Band& band = front.SlotOf(index);
    band.index.store(index, std::memory_order_relaxed);
    band.first = front.next_row - rows;
    band.rows = rows;
    band.columns = first_pass ? shape.first_columns : shape.second_columns;
    band.opens_pass = band.first == shape.first_rows && band.first > 0;
    band.done.fill(0);
    band.published.store(0, std::memory_order_relaxed);
    band.needs.store(
        band.opens_pass ? shape.first_columns : std::min(kShortestRun + 1, band.columns),
        std::memory_order_relaxed);
    band.started.store(false, std::memory_order_relaxed);
    band.state.store(kBusy, std::memory_order_relaxed);
    front.bands_claimed = index + 1;
    front.claimed_bands.store(index + 1, std::memory_order_release);
    front.unfinished.fetch_add(1, std::memory_order_relaxed);
    unfinished_.fetch_add(1, std::memory_order_relaxed);
    return &band;
}

RowWavefronts::Band* RowWavefronts::TakeReady(Front& front) {
    const int32_t claimed = front.claimed_bands.load(std::memory_order_acquire);
    int32_t oldest = front.oldest.load(std::memory_order_relaxed);
    for (int32_t index = std::max(oldest, claimed - kRing + 1); index < claimed; ++index) {
        Band& band = front.SlotOf(index);
        // Acquire: what the claim or the last round wrote of the band is visible.
        const int32_t state = band.state.load(std::memory_order_acquire);
        if (state == kDone) {
            // Bands finish in order, all but a moment: the scan starts past them next time.
            if (index == oldest && front.oldest.compare_exchange_strong(
                                       oldest, index + 1, std::memory_order_relaxed)) {
                ++oldest;
            }
            continue;
        }
        if (state != kIdle || !Ready(front, band)) continue;
        int32_t idle = kIdle;
        if (!band.state.compare_exchange_strong(idle, kBusy, std::memory_order_acquire)) continue;
        // Held now, so it stays what it is: the look before may have seen the band that held
        // the slot before, had it been finished and the slot claimed again meanwhile.
        if (Ready(front, band)) return Start(band);
        band.state.store(kIdle, std::memory_order_release);
    }
    return nullptr;
}

RowWavefronts::Taken RowWavefronts::Take(const Taken* finished) {
    int32_t preferred = 0;
    if (finished != nullptr) {
        Front& front = *finished->front;
        Band& band = *finished->band;
        preferred = finished->wavefront;
        const int32_t last = band.done[static_cast<std::size_t>(band.rows - 1)];
        if (front.shape.follows_previous_row) {
            band.published.store(last, std::memory_order_release);
            band.needs.store(band.done[0] == band.columns
                                 ? 0
                                 : std::min(band.done[0] + kShortestRun + 1, band.columns),
                             std::memory_order_relaxed);
        }
        if (last == band.columns) {
            front.unfinished.fetch_sub(1, std::memory_order_relaxed);
            unfinished_.fetch_sub(1, std::memory_order_relaxed);
            band.state.store(kDone, std::memory_order_release);
        } else if (Ready(front, band)) {
            // Goes on with its own band, whose rows are in this core's caches; a lane waiting
            // for the band after may start on it.
            if (Followed(front, band)) AnnounceProgress();
            return *finished;
        } else {
            band.state.store(kIdle, std::memory_order_release);
        }
        AnnounceProgress();
    }

    for (;;) {
        const int32_t seen = progress_epoch_.load(std::memory_order_seq_cst);
        // A ready band of the wavefront just worked on, else of the other.
        for (int32_t k = 0; k < count_; ++k) {
            const int32_t i = (preferred + k) % count_;
            Front& front = fronts_[static_cast<std::size_t>(i)];
            if (Band* band = TakeReady(front)) return {&front, band, i};
        }
        {
            std::lock_guard lock(claim_mutex_);
            // The wavefront with fewer bands unfinished first, so that two lanes go to the
            // two; on a tie, the one just worked on.
            int32_t first = preferred;
            if (count_ == 2 && fronts_[static_cast<std::size_t>(1 - preferred)].unfinished.load(
                                   std::memory_order_relaxed) <
                                   fronts_[static_cast<std::size_t>(preferred)].unfinished.load(
                                       std::memory_order_relaxed)) {
                first = 1 - preferred;
            }
            for (int32_t k = 0; k < count_; ++k) {
                const int32_t i = (first + k) % count_;
                Front& front = fronts_[static_cast<std::size_t>(i)];
                if (Band* band = ClaimBand(front)) {
                    if (Ready(front, *band)) return {&front, Start(*band), i};
                    band->state.store(kIdle, std::memory_order_release);
                    break;
                }
            }
        }
        if (claims_closed_.load(std::memory_order_acquire) &&
            unfinished_.load(std::memory_order_acquire) == 0) {
            return {nullptr, nullptr, -1};
        }
        AwaitProgress(seen);
    }
}

void RowWavefronts::AnnounceProgress() {
    progress_epoch_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) progress_epoch_.notify_all();
}

void RowWavefronts::AwaitProgress(int32_t seen) {
    if (progress_epoch_.load(std::memory_order_acquire) != seen) return;
    const auto spin_until = std::chrono::steady_clock::now() + kSpinFor;
    for (int32_t loads = 1; progress_epoch_.load(std::memory_order_acquire) == seen; ++loads) {
        if (loads % kLoadsBetweenClockReads == 0 && std::chrono::steady_clock::now() > spin_until) {
            sleepers_.fetch_add(1, std::memory_order_seq_cst);
            progress_epoch_.wait(seen, std::memory_order_acquire);
            sleepers_.fetch_sub(1, std::memory_order_relaxed);
            return;
        }
        Pause();
    }
}

HostError RowWavefronts::stop() {
    std::lock_guard lock(claim_mutex_);
    return stop_;
}

}  // namespace halvex
