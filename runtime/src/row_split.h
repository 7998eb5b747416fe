// The one place where the host splits work into rows and spreads them over its threads.
#pragma once

#include <cstdint>
#include <utility>

#include "host/types.h"

namespace halvex::runtime::detail {

struct HostState;

// A borrowed reference to the work of one row: HostError(int32_t y). Cheaper than
// std::function, and the work outlives the call that borrows it.
class RowTask {
public:
    template <class Work>
    explicit RowTask(Work& work)
        : work_(&work), call_([](void* w, int32_t y) { return (*static_cast<Work*>(w))(y); }) {}
    HostError operator()(int32_t y) const { return call_(work_, y); }

private:
    void* work_;
    HostError (*call_)(void*, int32_t);
};

// Whether a cancel of the host stops the rows. The iterations stop, as the effect is promised;
// the host's own work that promises a whole result (clearing memory, drawing a mask, a blend)
// runs to its end.
enum class OnCancel { kStop, kFinish };

// Runs task for rows top .. bottom - 1 on the host's arena; row_pixels (the pixels each row
// visits) tells it whether the rows are worth spreading over threads. Between rows it stops
// when an earlier row has failed, and with OnCancel::kStop when the host is cancelled
// (answering the cancel code; a cancel that came while the last rows ran is answered too).
// The result is that of the topmost failing row, so it does not depend on the thread count
// or the order in which rows ran; rows below a failure may or may not have run. No rows: 0.
HostError ForEachRow(HostState& state, int32_t top, int32_t bottom, int64_t row_pixels,
                     OnCancel on_cancel, RowTask task);

}  // namespace halvex::runtime::detail
