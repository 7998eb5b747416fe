#include "row_split.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <limits>
#include <mutex>

#include "callback_boundary.h"
#include "host_state.h"

namespace halvex::runtime::detail {

namespace {

// The topmost failing row seen so far and its result.
class FirstFailure {
public:
    bool Before(int32_t y) const { return row_.load(std::memory_order_relaxed) < y; }

    void Record(int32_t y, HostError error) {
        std::lock_guard lock(mutex_);
        if (y < row_.load(std::memory_order_relaxed)) {
            row_.store(y, std::memory_order_relaxed);
            error_ = error;
        }
    }

    HostError error() const { return error_; }

private:
    std::atomic<int32_t> row_{std::numeric_limits<int32_t>::max()};
    std::mutex mutex_;
    HostError error_ = kOk;
};

// Handing rows to other threads costs a few microseconds per iteration, more than a small
// area takes on one thread: a dab is a one-column rectangle of a few dozen rows. Rows are
// spread when there are many of them (a one-column rectangle whose calls each walk a whole row)
// or many pixels in all.
constexpr int32_t kRowsWorthSpreading = 32;
constexpr int64_t kPixelsWorthSpreading = 16384;

bool WorthSpreading(int32_t rows, int64_t row_pixels) {
    return rows >= kRowsWorthSpreading || rows * row_pixels >= kPixelsWorthSpreading;
}

}  // namespace

HostError ForEachRow(HostState& state, int32_t top, int32_t bottom, int64_t row_pixels,
                     OnCancel on_cancel, RowTask task) {
    if (top >= bottom) return kOk;
    FirstFailure failure;
    auto run_rows = [&](int32_t begin, int32_t end) {
        for (int32_t y = begin; y < end; ++y) {
            if (failure.Before(y)) return;
            HostError error = on_cancel == OnCancel::kStop
                                  ? state.cancel_code.load(std::memory_order_relaxed)
                                  : kOk;
            if (error == kOk) error = task(y);
            if (error != kOk) {
                failure.Record(y, error);
                return;
            }
        }
    };
    if (state.threads <= 1 || bottom - top == 1 || !WorthSpreading(bottom - top, row_pixels)) {
        run_rows(top, bottom);
    } else {
        state.arena.execute([&] {
            tbb::parallel_for(tbb::blocked_range<int32_t>(top, bottom),
                              [&](const tbb::blocked_range<int32_t>& rows) {
                                  run_rows(rows.begin(), rows.end());
                              });
        });
    }
    return failure.error();
}

}  // namespace halvex::runtime::detail
