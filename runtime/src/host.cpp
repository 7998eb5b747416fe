#include "halvex/runtime/host.h"

#include <tbb/info.h>

#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "host_state.h"
#include "row_split.h"
#include "world_memory.h"

namespace halvex::runtime {

namespace detail {

namespace {
int32_t ThreadsFor(const HostOptions& options) {
    return options.threads > 0 ? options.threads : tbb::info::default_concurrency();
}
}  // namespace

HostState::HostState(const HostOptions& host_options)
    : options(host_options),
      threads(ThreadsFor(host_options)),
      arena(threads),
      kept_memory(host_options.kept_memory_limit_bytes) {
    if (threads > tbb::info::default_concurrency()) {
        wider_than_default.emplace(tbb::global_control::max_allowed_parallelism,
                                   static_cast<std::size_t>(threads));
    }
}

void ReportProgress(HostState& state, int32_t base, int32_t total) {
    state.progress_base.store(base);
    state.progress_total.store(total);
    state.progress_reports.fetch_add(1);
    bool keep_going = true;
    {
        std::lock_guard lock(state.progress_mutex);
        if (state.progress_callback) keep_going = state.progress_callback(base, total);
    }
    if (!keep_going) CancelHost(state, kHostErrorInterrupted);
}

void CancelHost(HostState& state, HostError code) {
    HostError none = 0;
    state.cancel_code.compare_exchange_strong(none, code == 0 ? kHostErrorInterrupted : code);
}

}  // namespace detail

Host::Host(HostOptions options) : state_(std::make_unique<detail::HostState>(options)) {
    // Rows must stay aligned for 16-bit pixels, and a negative pad would overlap rows.
    if (options.row_padding_bytes < 0 || options.row_padding_bytes % 8 != 0) {
        throw std::invalid_argument("host: row_padding_bytes must be a non-negative multiple of 8");
    }
    if (options.allocation_limit_bytes < 0) {
        throw std::invalid_argument("host: allocation_limit_bytes must not be negative");
    }
    if (options.kept_memory_limit_bytes < 0) {
        throw std::invalid_argument("host: kept_memory_limit_bytes must not be negative");
    }
}

Host::~Host() = default;

const HostOptions& Host::options() const { return state_->options; }

int32_t Host::threads() const { return state_->threads; }

OwnedWorld Host::MakeWorld(int32_t width, int32_t height, Depth depth) {
    World world{};
    const HostError error = detail::AllocateWorld(*state_, width, height, depth, false, world);
    if (error == kHostErrorOutOfMemory) throw std::bad_alloc();
    if (error != kHostErrorNone) {
        throw std::invalid_argument("make world: no world of " + std::to_string(width) + " x " +
                                    std::to_string(height) + " pixels");
    }
    return OwnedWorld(this, world);
}

void Host::SetMasks(std::vector<Mask> masks) { state_->masks = std::move(masks); }

const std::vector<Mask>& Host::masks() const { return state_->masks; }

void Host::SetTranslations(std::map<std::string, std::string> texts_by_key) {
    state_->translations = std::move(texts_by_key);
}

Accounting Host::accounting() const {
    const detail::Counters& c = state_->counters;
    Accounting a;
    a.live_worlds = c.live_worlds.load();
    a.live_handles = c.live_handles.load();
    a.locked_handles = c.locked_handles.load();
    a.checked_out_paths = c.checked_out_paths.load();
    a.acquired_services = c.acquired_services.load();
    a.prepared_segments = c.prepared_segments.load();
    a.loaded_string_tables = c.loaded_string_tables.load();
    a.live_bytes = c.live_bytes.load();
    a.host_worlds = c.host_worlds.load();
    return a;
}

void Host::FailNthCall(int64_t n, HostError code) { state_->faults.FailNthCall(n, code); }

void Host::FailNthCall(Operation operation, int64_t n, HostError code) {
    state_->faults.FailNthCall(operation, n, code);
}

void Host::ClearFaults() {
    state_->faults.Clear();
    state_->abort_after.store(-1);
    state_->abort_code.store(0);
    state_->abort_calls.store(0);
    state_->cancel_code.store(0);
}

std::vector<Operation> Host::injected_faults() const { return state_->faults.injected(); }

int64_t Host::CallCount() const { return state_->faults.CallCount(); }

int64_t Host::CallCount(Operation operation) const { return state_->faults.CallCount(operation); }

void Host::ResetCallCounts() { state_->faults.ResetCallCounts(); }

void Host::AbortAfter(int64_t n, HostError code) {
    state_->abort_calls.store(0);
    state_->abort_code.store(code == 0 ? kHostErrorInterrupted : code);
    state_->abort_after.store(n);
}

void Host::Cancel(HostError code) { detail::CancelHost(*state_, code); }

HostError Host::cancel_code() const { return state_->cancel_code.load(); }

void Host::SetProgressCallback(ProgressCallback callback) {
    std::lock_guard lock(state_->progress_mutex);
    state_->progress_callback = std::move(callback);
}

ProgressReport Host::last_progress() const {
    return {state_->progress_base.load(), state_->progress_total.load(),
            state_->progress_reports.load()};
}

void Host::ForEachRow(int32_t top, int32_t bottom, int64_t row_pixels,
                      const std::function<void(int32_t y)>& work) {
    std::mutex mutex;
    int32_t thrown_at = std::numeric_limits<int32_t>::max();
    std::exception_ptr thrown;
    auto row = [&](int32_t y) -> HostError {
        try {
            work(y);
            return kHostErrorNone;
        } catch (...) {
            std::lock_guard lock(mutex);
            if (y < thrown_at) {
                thrown_at = y;
                thrown = std::current_exception();
            }
            return kHostErrorInternal;  // stops the rows; the exception says why
        }
    };
    detail::ForEachRow(*state_, top, bottom, row_pixels, detail::OnCancel::kFinish,
                       detail::RowTask(row));
    if (thrown) std::rethrow_exception(thrown);
}

}  // namespace halvex::runtime
