#include "row_split.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <limits>
#include <mutex>

#include "callback_boundary.h"
#include "host_state.h"

#if defined(__SANITIZE_THREAD__)
#define HALVEX_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HALVEX_THREAD_SANITIZER 1
#endif
#endif

#if defined(HALVEX_THREAD_SANITIZER)
#include <sanitizer/tsan_interface.h>
#define HALVEX_TSAN_RELEASE(tag) __tsan_release(const_cast<void*>(tag))
#define HALVEX_TSAN_ACQUIRE(tag) __tsan_acquire(const_cast<void*>(tag))
#else
#define HALVEX_TSAN_RELEASE(tag) static_cast<void>(tag)
#define HALVEX_TSAN_ACQUIRE(tag) static_cast<void>(tag)
#endif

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

// ThreadSanitizer cannot see oneTBB hand work from thread to thread (libtbb is not
// instrumented), so the hand-overs are announced here, the one place that splits rows.
inline void HandsOver(const void* tag) { HALVEX_TSAN_RELEASE(tag); }
inline void TakesOver(const void* tag) { HALVEX_TSAN_ACQUIRE(tag); }

// The work a task arena runs, maybe on another thread than the caller's.
template <class F>
struct ArenaWork {
    F& work;
    void operator()() const {
        TakesOver(this);
        work();
        HandsOver(this);
    }
};

// The body of parallel_for: TBB copies it into each task it splits off and runs the copy on
// whichever thread takes the task.
template <class F>
struct RowsBody {
    F* run_rows;
    const void* joined;
    RowsBody(F& rows, const void* join_tag) : run_rows(&rows), joined(join_tag) { HandsOver(this); }
    RowsBody(const RowsBody& other) {
        TakesOver(&other);
        run_rows = other.run_rows;
        joined = other.joined;
        HandsOver(this);
    }
    RowsBody& operator=(const RowsBody&) = delete;
    void operator()(const tbb::blocked_range<int32_t>& rows) const {
        TakesOver(this);
        (*run_rows)(rows.begin(), rows.end());
        HandsOver(joined);
    }
};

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
        char joined = 0;
        auto spread = [&] {
            tbb::parallel_for(tbb::blocked_range<int32_t>(top, bottom),
                              RowsBody<decltype(run_rows)>(run_rows, &joined));
        };
        const ArenaWork<decltype(spread)> work{spread};
        HandsOver(&work);
        state.arena.execute(work);
        TakesOver(&work);
        TakesOver(&joined);
    }
    // Rows that were already running when the host was cancelled run to their end, so a
    // cancel during the last rows may not be seen between rows; it is answered all the same,
    // whatever the thread count.
    if (failure.error() == kOk && on_cancel == OnCancel::kStop) {
        return state.cancel_code.load(std::memory_order_relaxed);
    }
    return failure.error();
}

}  // namespace halvex::runtime::detail
