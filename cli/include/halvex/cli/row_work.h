// Where the command line's own pixel work runs: the rows of a conversion between a file's
// samples and a world one after another on the calling thread, or spread over a host's threads,
// the ones its renders run on (as many as --threads or the CPU affinity allow), so that
// converting a frame takes all of them and starts no others. Every row converts on its own, so
// both give the same bytes.
#pragma once

#include <cstdint>
#include <functional>

#include "halvex/runtime/host.h"

namespace halvex::cli {

class RowWork {
public:
    RowWork() = default;  // on the calling thread
    explicit RowWork(runtime::Host& host) : host_(&host) {}

    // work(y) for every y of 0 .. rows - 1; row_pixels (the pixels one row visits) tells
    // whether the rows are worth spreading. The first exception of a row is thrown here.
    void ForEachRow(int32_t rows, int64_t row_pixels,
                    const std::function<void(int32_t y)>& work) const {
        if (host_ == nullptr) {
            for (int32_t y = 0; y < rows; ++y) work(y);
        } else {
            host_->ForEachRow(0, rows, row_pixels, work);
        }
    }

private:
    runtime::Host* host_ = nullptr;
};

}  // namespace halvex::cli
