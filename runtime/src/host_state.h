// Everything a Host keeps: options and threads, counters, faults, cancel, progress, the layer's
// masks, translations, the registries of what it has lent out and the memory it keeps for reuse.
#pragma once

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "block_pool.h"
#include "fault_plan.h"
#include "halvex/runtime/host.h"
#include "lent_objects.h"
#include "registry.h"

namespace halvex::runtime::detail {

struct Counters {
    std::atomic<int64_t> live_worlds{0};
    std::atomic<int64_t> live_handles{0};
    std::atomic<int64_t> locked_handles{0};
    std::atomic<int64_t> checked_out_paths{0};
    std::atomic<int64_t> acquired_services{0};
    std::atomic<int64_t> prepared_segments{0};
    std::atomic<int64_t> loaded_string_tables{0};
    std::atomic<int64_t> live_bytes{0};
    std::atomic<int64_t> host_worlds{0};
};

// The named services the broker offers (see service_broker.cpp).
inline constexpr std::size_t kHostServiceCount = 7;

struct HostState {
    explicit HostState(const HostOptions& host_options);

    HostOptions options;
    int32_t threads;
    // More threads than the process may run on by default need oneTBB's leave, or the arena
    // gets fewer workers and oneTBB says so on stderr.
    std::optional<tbb::global_control> wider_than_default;
    tbb::task_arena arena;

    Counters counters;
    // Acquisitions not yet released, per service in the broker's order.
    std::array<std::atomic<int64_t>, kHostServiceCount> service_holds{};
    FaultPlan faults;

    // Cancel: the abort check answers abort_code once it has been called abort_after times
    // (never while abort_after is negative); cancel_code is non-zero once cancelled.
    std::atomic<int64_t> abort_calls{0};
    std::atomic<int64_t> abort_after{-1};
    std::atomic<HostError> abort_code{0};
    std::atomic<HostError> cancel_code{0};

    std::mutex progress_mutex;
    Host::ProgressCallback progress_callback;
    std::atomic<int32_t> progress_base{0};
    std::atomic<int32_t> progress_total{0};
    std::atomic<int64_t> progress_reports{0};

    std::vector<Mask> masks;
    std::map<std::string, std::string> translations;

    // Guards HandleBlock::locks of every handle.
    std::mutex handle_lock_mutex;

    // Freed world and handle memory for the next of the same size. Before the registries, so
    // that it outlives whatever they still hold when the host ends.
    BlockPool kept_memory;

    Registry<WorldBlock> worlds;
    Registry<HandleBlock> handles;
    Registry<CheckedOutPath> paths;
    Registry<PreparedSegment> segments;
    Registry<LoadedStringTable> string_tables;
};

// Records a progress report and hands it to the host's callback; a callback that answers
// false cancels the host.
void ReportProgress(HostState& state, int32_t base, int32_t total);

// Cancels the host with code unless it already is.
void CancelHost(HostState& state, HostError code);

}  // namespace halvex::runtime::detail
