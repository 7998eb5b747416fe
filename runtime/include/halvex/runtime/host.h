// One compositing host: the worlds, memory, paths, strings and services it lends an effect,
// what is still lent out, and the faults a test asks it to inject.
//
// A Host is made once and outlives everything it hands out (OwnedWorld, CallRecords,
// EffectInstance). Several calls into a module may run at once on different threads against
// the same Host: its counters are atomic and its registries locked. Set masks, translations,
// faults and the progress callback between calls, not during them.
//
//     Host host({.threads = 8});
//     host.SetMasks({PolygonMask("inside", {{10, 10}, {50, 10}, {50, 50}, {10, 50}})});
//     OwnedWorld layer = host.MakeWorld(64, 64, Depth::k8);
//     ...
//     EXPECT_TRUE(host.accounting().EffectHoldsNothing());
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "halvex/runtime/accounting.h"
#include "halvex/runtime/faults.h"
#include "halvex/runtime/mask.h"
#include "halvex/runtime/world.h"
#include "host/types.h"

namespace halvex::runtime {

namespace detail {
struct HostState;
}

struct HostOptions {
    // Threads of the host's iteration; 0 uses every core.
    int32_t threads = 0;
    // Bytes added past the pixels of every row of every world the host makes. A non-zero pad
    // makes code that steps rows by width * pixel size instead of row_bytes fail visibly, so
    // it is on by default; 0 gives contiguous rows.
    int32_t row_padding_bytes = 32;
    // A world or handle larger than this fails as out of memory without asking the system, so
    // that absurd sizes fail the same way everywhere (sanitizers abort on them otherwise).
    int64_t allocation_limit_bytes = int64_t{1} << 40;
    // Puts every world between two inaccessible pages, its last row ending where the second
    // starts, and checks its row padding and the slack before its first pixel when it is freed,
    // so that a write outside a world fails the test that made it, naming the world: running off
    // the end faults at once, a changed guard byte aborts at the world's disposal. It costs a
    // mapping of its own per world, so only test builds turn it on by default (the build option
    // HALVEX_WORLD_GUARDS); release builds and the benchmarks leave it off.
    bool guard_worlds = BuiltWithWorldGuards();
    // Freed world and handle memory the host keeps for the next block of the same size, so that
    // a render does not map, fault in and unmap its working memory anew every frame. Kept memory
    // is not live (accounting() leaves it out) and goes back to the system when the host ends,
    // when a block of a size it does not hold is asked for, and beyond this many bytes; 0 keeps
    // none. Blocks under 1 MiB are never kept.
    int64_t kept_memory_limit_bytes = int64_t{1} << 30;

    // Whether this build of the runtime guards worlds unless told otherwise.
    static bool BuiltWithWorldGuards();
};

// The last progress the host was told of, by the effect's progress report or by an iteration.
struct ProgressReport {
    int32_t base = 0;
    int32_t total = 0;
    int64_t reports = 0;  // how many reports so far
};

class Host {
public:
    explicit Host(HostOptions options = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const HostOptions& options() const;
    // Threads the iteration really uses (options().threads, or the core count for 0).
    int32_t threads() const;

    // A zeroed world of that size and depth, counted in accounting().host_worlds. Throws
    // std::invalid_argument for a negative size and std::bad_alloc when memory is short.
    OwnedWorld MakeWorld(int32_t width, int32_t height, Depth depth);

    // The current layer's masks: mask n (1-based) answers to path identifier n; identifier 0
    // names none.
    void SetMasks(std::vector<Mask> masks);
    const std::vector<Mask>& masks() const;

    // Display texts by localisation key (the text before the first "=" of a string table
    // entry). A string table loaded afterwards shows a translation wherever its key has one,
    // and its default text elsewhere.
    void SetTranslations(std::map<std::string, std::string> texts_by_key);

    Accounting accounting() const;

    // --- Faults -------------------------------------------------------------------------
    // Calls are counted from the host's making or the last ResetCallCounts(), 1-based.

    // The n-th of all host calls (the operations for which CountsAsHostCall holds) fails
    // with code instead of doing its work. To sweep a render: run it once, read CallCount(),
    // then for each n reset, FailNthCall(n, code) and run it again.
    void FailNthCall(int64_t n, HostError code);
    // The n-th call of one operation fails with code.
    void FailNthCall(Operation operation, int64_t n, HostError code);
    // Forgets every planned fault and the abort plan; clears a cancel.
    void ClearFaults();

    // The operations whose planned faults have fired since the last ClearFaults(), in order,
    // so that a sweep can tell which call it failed.
    std::vector<Operation> injected_faults() const;

    int64_t CallCount() const;
    int64_t CallCount(Operation operation) const;
    void ResetCallCounts();

    // --- Cancel -------------------------------------------------------------------------
    // The abort check answers 0 for its first n calls and code from then on; the host is
    // then cancelled, so iterations stop between rows and progress reports answer code too.
    void AbortAfter(int64_t n, HostError code = kHostErrorInterrupted);
    // Cancels at once, as a user pressing cancel would.
    void Cancel(HostError code = kHostErrorInterrupted);
    // 0 while not cancelled, else the code that calls answer with.
    HostError cancel_code() const;

    // --- Progress -----------------------------------------------------------------------
    // Called with every report, on the thread that reports; returning false cancels the host.
    using ProgressCallback = std::function<bool(int32_t base, int32_t total)>;
    void SetProgressCallback(ProgressCallback callback);
    ProgressReport last_progress() const;

    // --- The program's own row work -----------------------------------------------------
    // Calls work(y) once for every row top .. bottom - 1, spread over the host's threads as its
    // iteration spreads an effect's rows: for the pixel work of the program the host belongs
    // to (converting between files and worlds), which then runs on the threads its renders run
    // on and no others. row_pixels, the pixels one row visits, tells whether the rows are worth
    // spreading. It is no host call: faults and cancels leave it alone and every row runs,
    // unless a row throws; then the exception of the topmost row that threw is thrown here,
    // once the rows have stopped. Safe from several threads at once, beside renders.
    void ForEachRow(int32_t top, int32_t bottom, int64_t row_pixels,
                    const std::function<void(int32_t y)>& work);

    // The runtime's own state; for the runtime's sources, not for callers.
    detail::HostState& state() { return *state_; }
    const detail::HostState& state() const { return *state_; }

private:
    std::unique_ptr<detail::HostState> state_;
};

}  // namespace halvex::runtime
