// Several lanes running the rows of one raster pass at once, each row seeing the row before it
// exactly as a walk from the first row to the last would leave it.
//
// Why the effect coordinates threads here at all: the colour estimation was the longest stretch
// of a render left on one thread (on 15 cores, its two calls took 122 ms of a 165 ms 4K 16-bit
// render; with their rows spread this way, 31 ms). A sweep row reads the row before it only up
// to one column ahead of the pixel it relaxes, so rows can follow each other a block of columns
// apart. The threads are the host's: every lane is one call of the host's iteration; nothing
// here starts a thread.
//
// The rules that keep the result, the progress and the failures those of the plain walk:
// - lanes claim bands of consecutive rows, one band at a time in pass order, and the rows'
//   progress reports are made in the same locked step, so reports come in row order; a report
//   that answers non-zero ends its band before its row and stops all further claims, while
//   every row claimed before it is finished;
// - a row relaxes a column only once the row before it has finished the column after it.
//   Inside a band one lane takes the rows in turn, each as far as the row above allows; the
//   first row of a band waits for the last row of the band before, which another lane may
//   hold. While a lane holds the band after its own, it goes in blocks of columns and
//   publishes its last row's progress after each, so that the next band can follow a block
//   behind; with no lane after it, every row runs whole, as in the plain walk.
// No lane ever waits for a row that no running lane holds (a lane claims only while it runs,
// and the first band waits for nothing), so any number of threads, one included, gets through;
// on one thread the first lane claims every band in order and never waits. A machine busy with
// other work can take a lane's core away for milliseconds, and every band behind it then
// stands still; lanes that see such stalls thin out (lane_limit_).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/host_calls.h"

namespace halvex {

// The report every row of a pass makes before it starts: the host is told the base and total,
// and the base grows by 1 unless the host answered non-zero, which is returned.
HostError ReportRowStart(HostInData* in_data, ProgressRecord& progress);

class RowWavefront {
public:
    // The most lanes that may run one wavefront at once.
    static constexpr int32_t kMaxLanes = 64;

    // follows_previous_row: whether a row reads the row before it. A pass that does not lets
    // its rows run side by side, whole, without waiting.
    RowWavefront(HostInData* in_data, ProgressRecord& progress, int32_t rows, int32_t columns,
                 bool follows_previous_row);
    RowWavefront(const RowWavefront&) = delete;
    RowWavefront& operator=(const RowWavefront&) = delete;

    // One lane: claims bands until none is left or a report refused a row, and has
    // run(row, begin, end) do the columns [begin, end) of each row, every row's columns in
    // order. A lane that finishes its band while more lanes run than the wavefront now allows
    // leaves the rest to the others (see lane_limit_).
    template <class RunColumns>
    void RunLane(RunColumns&& run) {
        active_lanes_.fetch_add(1, std::memory_order_relaxed);
        for (;;) {
            if (LeaveIfTooMany()) return;
            const Band band = ClaimBand();
            if (band.rows == 0) break;
            if (follows_previous_row_) {
                RunFollowing(band, run);
            } else {
                for (int32_t i = 0; i < band.rows; ++i) run(band.first + i, 0, columns_);
            }
        }
        active_lanes_.fetch_sub(1, std::memory_order_relaxed);
    }

    // 0, or the answer of the report that stopped the claiming. Read it once every lane has
    // returned.
    HostError stop();

private:
    // Blocks of a hundred or so pixels while another band follows: small enough that it starts
    // soon after this one, large enough that waiting and publishing cost little next to the
    // block's work.
    static constexpr int32_t kBlockColumns = 128;
    // Rows that one lane takes at a time. Only the first row of a band reads a row another
    // thread has just written: handing rows over between cores one at a time cost more than
    // the second thread gained.
    static constexpr int32_t kBandRows = 16;
    // The columns done by the last row of the bands in flight, by band modulo the ring's size.
    // A slot is cleared when its band is claimed; the band that held it, kRing bands earlier,
    // is finished by then, and so is the band that read it: no band finishes before the one
    // before it, and fewer than kRing bands are held at once.
    static constexpr int32_t kRing = 2 * kMaxLanes;
    static_assert(kRing > kMaxLanes);

    // Each slot on a cache line of its own: the slots of neighbouring bands are written by
    // different threads.
    struct alignas(64) ColumnsDone {
        std::atomic<int32_t> value{0};
    };

    struct Band {
        int32_t index;  // in claim order
        int32_t first;  // row
        int32_t rows;   // 0: nothing left to claim
    };

    // The next band in pass order, its rows reported; fewer rows than kBandRows when the rows
    // run out or a report refuses one.
    Band ClaimBand();
    // Whether a lane holds the band after this one, and so may be waiting for it.
    bool Followed(const Band& band) const;
    // Leaves the wavefront when more lanes are in it than lane_limit_ allows; the last lane
    // never leaves.
    bool LeaveIfTooMany();
    // The columns done by the last row of the band before, once they are at least `columns`
    // (all of them for the first band, which follows none).
    int32_t AwaitPreviousBand(const Band& band, int32_t columns) const;
    void Publish(const Band& band, int32_t columns_done);

    // The band's rows in turn, round after round, each as far as the row above allows (one
    // column short of it, or to the end once it is done), and only a block while the band is
    // followed. That is asked before each row, after any wait: a lane that claims the next band
    // mostly does so while this one runs, and it should not find a whole band ahead of it.
    template <class RunColumns>
    void RunFollowing(const Band& band, RunColumns& run) {
        std::array<int32_t, kBandRows> done{};
        const int32_t last = band.rows - 1;
        while (done[last] < columns_) {
            for (int32_t i = 0; i < band.rows; ++i) {
                const int32_t above =
                    i == 0
                        ? AwaitPreviousBand(band, std::min(done[0] + kBlockColumns + 1, columns_))
                        : done[i - 1];
                const int32_t reach = above == columns_ ? columns_ : above - 1;
                const int32_t block = Followed(band) ? kBlockColumns : columns_;
                const int32_t end = done[i] + std::min(block, reach - done[i]);
                if (end > done[i]) {
                    run(band.first + i, done[i], end);
                    done[i] = end;
                }
            }
            Publish(band, done[last]);
        }
    }

    HostInData* const in_data_;
    ProgressRecord& progress_;
    const int32_t rows_;
    const int32_t columns_;
    const bool follows_previous_row_;

    std::mutex claim_mutex_;
    int32_t next_row_ = 0;
    // Claimed under the lock, read outside it by Followed.
    std::atomic<int32_t> bands_claimed_{0};
    HostError stop_ = kHostErrorNone;

    std::atomic<int32_t> active_lanes_{0};
    // How many lanes may stay. A lane that waits so long for the band before its own that the
    // system must have taken that band's thread away (the machine has more runnable threads
    // than cores) halves it: every such stall holds up all the bands behind it, and with a
    // machine's worth of other threads running the sweeps ran twenty times slower than on one
    // thread. With one lane left the bands are walked row after row, as the plain walk does.
    mutable std::atomic<int32_t> lane_limit_{kMaxLanes};

    std::array<ColumnsDone, kRing> done_{};
};

}  // namespace halvex
