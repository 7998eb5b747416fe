// Lanes running the rows of raster passes at once, each row seeing the row before it exactly as
// a walk from the first row to the last would leave it.
//
// Why the effect coordinates threads here at all: the colour estimation is a chain of sweeps in
// which every pixel reads the pixels relaxed just before it, and it was the longest stretch of
// a render left on one thread. A sweep row reads the row before it only up to one column ahead
// of the pixel it relaxes, so rows can follow each other a block of columns apart. The threads
// are the host's: every lane is one call of the host's iteration; nothing here starts a thread.
//
// A wavefront is a pass, or two passes one after the other (the second begun once the first is
// complete), over the rows of one image. Up to two wavefronts run side by side: the two colour
// estimates of a render share no pixel, so two threads run the two whole, never waiting, and
// more threads always find one of them ready.
//
// Rows are taken in bands of consecutive rows, and a band in rounds: in one round every row of
// the band runs as far as the row above it allows (one column short of it, or to the end once
// it is done), a block of columns at most while the next band is there to follow, else to the
// end. A band is no lane's own: between rounds any lane may take it, so that a lane whose band
// must wait for the band before it goes on with another band instead of waiting, and a lane
// that the system stops for a while holds up only the band it is in the middle of.
//
// The rules that keep the result, the progress and the failures those of the plain walk:
// - bands are claimed one at a time in each wavefront's row order, and the rows' progress
//   reports are made in the same locked step, one lock for all wavefronts, so each report gets
//   the next base; a report that answers non-zero ends its band before its row and stops all
//   further claims, while every row claimed before it is finished;
// - a band's round begins only once the band before has published columns enough for its
//   first row, and it publishes its last row's columns when it ends; the first band of a
//   second pass begins only once the first pass is complete;
// - a band runs one round at a time, so its rows see each other as the walk leaves them.
// The oldest unfinished band of a wavefront never waits for anything but a round that a
// running lane is in, so any number of threads, one included, gets through; on one thread the
// lane claims every band as the one before finishes, and every row runs whole.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/host_calls.h"
#include "common/pixel_traits.h"
#include "common/row_iteration.h"

namespace halvex {

// The report every row of a pass makes before it starts: the host is told the base and total,
// and the base grows by 1 unless the host answered non-zero, which is returned.
HostError ReportRowStart(HostInData* in_data, ProgressRecord& progress);

// How many reports each row makes before it starts: `each` for every row, and `inner` more for
// the rows [inner_first, inner_end). A wavefront that does the work of several row-by-row
// passes at once makes all their reports.
struct RowReports {
    int32_t each = 1;
    int32_t inner = 0;
    int32_t inner_first = 0;
    int32_t inner_end = 0;

    int32_t For(int32_t row) const {
        return each + (row >= inner_first && row < inner_end ? inner : 0);
    }
};

// The rows of one wavefront: `first_rows` rows of `first_columns` columns, then `second_rows`
// of `second_columns`, numbered on from the first pass's.
struct WavefrontShape {
    int32_t first_rows = 0;
    int32_t first_columns = 0;
    int32_t second_rows = 0;
    int32_t second_columns = 0;
    // Whether a row reads the row before it. Rows that do not run whole, in any order.
    bool follows_previous_row = true;
    RowReports reports{};

    int32_t rows() const { return first_rows + second_rows; }
};

class RowWavefronts {
public:
    // The most lanes that may run at once, and wavefronts side by side.
    static constexpr int32_t kMaxLanes = 64;
    static constexpr int32_t kMaxWavefronts = 2;

    // The wavefronts' rows are reported in claim order, all with the same progress record.
    RowWavefronts(HostInData* in_data, ProgressRecord& progress, const WavefrontShape* shapes,
                  int32_t count);
    RowWavefronts(const RowWavefronts&) = delete;
    RowWavefronts& operator=(const RowWavefronts&) = delete;

    // One lane: runs rounds of bands until every row is done (or, after a refused report,
    // every row claimed before it), having run(wavefront, row, begin, end) do the columns
    // [begin, end) of a row; every row's columns come in order.
    template <class RunColumns>
    void RunLane(RunColumns&& run) {
        for (Taken taken = Take(nullptr); taken.band != nullptr; taken = Take(&taken)) {
            RunRound(taken, run);
        }
    }

    // 0, or the answer of the report that stopped the claiming. Read it once every lane has
    // returned.
    HostError stop();

private:
    // Blocks of a hundred or so pixels while another band follows: small enough that it starts
    // soon after this one, large enough that waiting and publishing cost little next to the
    // block's work.
    static constexpr int32_t kBlockColumns = 128;
    // The fewest columns a band's next round waits for the band before to let its first row
    // run. Waiting for a whole block kept each band two rounds behind the one before, so that
    // a 1920-pixel row had room for seven bands at once; a round that may begin sooner, and
    // runs as far as it can, follows one round behind, and twice as many bands keep the lanes
    // busy.
    static constexpr int32_t kShortestRun = 32;
    // Rows of a band. Only the first row of a band reads a row another thread may just have
    // written: handing rows over between cores one at a time cost more than the second thread
    // gained.
    static constexpr int32_t kBandRows = 16;
    // Bands of a wavefront in flight at most; a band's slot is taken again kRing bands later,
    // once the band after the one that held it, the last to read it, is finished.
    static constexpr int32_t kRing = 2 * kMaxLanes;

    enum BandState : int32_t {
        kIdle = 0,  // claimed, between rounds
        kBusy = 1,  // a lane runs a round of it
        kDone = 2,  // every row to the end, or never claimed
    };

    // A claimed band. The atomics are what other lanes look at; the rest is written while
    // claiming, under the lock, or by the lane that holds the band busy, and read by the lane
    // that holds it.
    struct alignas(64) Band {
        std::atomic<int32_t> state{kDone};
        // Columns done by the last row, for the band after (release when raised).
        std::atomic<int32_t> published{0};
        // Columns the band before must have published before the next round can start:
        // its own first row's next kShortestRun columns and one column more; 0 when it needs
        // nothing.
        std::atomic<int32_t> needs{0};
        // Whether a lane has taken a round of it: until then the wavefront claims no band
        // after it.
        std::atomic<bool> started{false};
        // In its wavefront's claim order; read by lanes that look at the band without holding it.
        std::atomic<int32_t> index{-1};
        int32_t first = 0;  // row
        int32_t rows = 0;
        int32_t columns = 0;      // of its pass
        bool opens_pass = false;  // the first band of the second pass
        std::array<int32_t, kBandRows> done{};
    };

    struct Front {
        WavefrontShape shape;
        int32_t next_row = 0;                   // under the lock
        int32_t bands_claimed = 0;              // under the lock
        std::atomic<int32_t> claimed_bands{0};  // the same, for lanes that look without it
        std::atomic<int32_t> unfinished{0};     // claimed bands not yet done
        std::atomic<int32_t> oldest{0};         // no band before it is unfinished
        std::array<Band, kRing> bands{};

        Band& SlotOf(int32_t index) { return bands[static_cast<std::size_t>(index % kRing)]; }
        const Band& SlotOf(int32_t index) const {
            return bands[static_cast<std::size_t>(index % kRing)];
        }
    };

    struct Taken {
        Front* front;
        Band* band;  // held busy; nullptr: nothing left for this lane
        int32_t wavefront;
    };

    // Gives back the band of the round just run (if any) and takes the next round to run: the
    // same band's when it can go on, else the oldest ready round of any claimed band, else a
    // newly claimed band; waits while nothing is ready. No band once nothing is left to do.
    Taken Take(const Taken* finished);
    // Whether the band's next round can begin now. Its state is read first, by the caller.
    bool Ready(const Front& front, const Band& band) const;
    // Claims the front's next band and holds it busy, once the band before has had a round
    // (so that one band at most waits to begin); under the lock. None when the front has no
    // rows left, a report refused one, or the bands in flight fill the ring.
    Band* ClaimBand(Front& front);
    // The oldest idle band of the front whose next round can begin, held busy.
    Band* TakeReady(Front& front);
    // Marks the band as having had a round; returns it.
    static Band* Start(Band& band);
    // Whether the band after this one is claimed, and so waits for this one.
    static bool Followed(const Front& front, const Band& band);
    // Sleeps until some band ends a round, if none ended since `seen`.
    void AwaitProgress(int32_t seen);
    void AnnounceProgress();

    // One round of the band: every row as far as the row above allows, a block at most while
    // the band is followed.
    template <class RunColumns>
    void RunRound(const Taken& taken, RunColumns& run) {
        Front& front = *taken.front;
        Band& band = *taken.band;
        const int32_t columns = band.columns;
        if (!front.shape.follows_previous_row) {
            for (int32_t i = 0; i < band.rows; ++i) {
                run(taken.wavefront, band.first + i, 0, columns);
            }
            band.done.fill(columns);
            return;
        }
        for (int32_t i = 0; i < band.rows; ++i) {
            const int32_t above =
                i == 0 ? AboveFirstRow(front, band) : band.done[static_cast<std::size_t>(i - 1)];
            int32_t& done = band.done[static_cast<std::size_t>(i)];
            const int32_t reach = above == columns ? columns : above - 1;
            // Asked before each row: the band after is mostly claimed while this one runs.
            const int32_t block = Followed(front, band) ? kBlockColumns : columns;
            const int32_t end = done + std::min(block, reach - done);
            if (end > done) {
                run(taken.wavefront, band.first + i, done, end);
                done = end;
            }
        }
    }

    // What the band's first row may read of the row above: all of it for the first band and,
    // once the first pass is complete, for the band that opens the second; else what the band
    // before has published.
    static int32_t AboveFirstRow(const Front& front, const Band& band);

    HostInData* const in_data_;
    ProgressRecord& progress_;
    std::array<Front, kMaxWavefronts> fronts_{};
    const int32_t count_;

    std::mutex claim_mutex_;
    HostError stop_ = kHostErrorNone;         // under the lock
    std::atomic<bool> claims_closed_{false};  // every row claimed, or a report refused one
    std::atomic<int32_t> unfinished_{0};      // claimed bands not yet done
    // Raised whenever a band ends a round; lanes with nothing ready sleep on it.
    std::atomic<int32_t> progress_epoch_{0};
    std::atomic<int32_t> sleepers_{0};
};

namespace detail {

template <class Rows>
struct LaneRecord {
    const Rows* const* rows;  // one per wavefront
    RowWavefronts* wavefronts;
};

template <class Rows>
void RunLaneOf(const LaneRecord<Rows>& lane) {
    lane.wavefronts->RunLane([&](int32_t wavefront, int32_t row, int32_t begin, int32_t end) {
        lane.rows[wavefront]->Run(row, begin, end);
    });
}

// The host calls this once per row of a one-column rectangle: each call is a lane, which runs
// rows of the wavefronts until none is left. The pixel it is handed is not used.
template <class Rows, class P>
HostError LaneRow(const LaneRecord<Rows>& lane, int32_t, int32_t, const P*, P*) {
    RunLaneOf(lane);
    return kHostErrorNone;
}

}  // namespace detail

// Runs the rows of `count` wavefronts (rows[i]->Run(row, begin, end) doing the work of
// wavefront i, whose shape rows[i]->Shape() gives) on the host's threads: the host's iteration
// over a one-column rectangle of lane_world (any world; its pixels are neither read nor
// written), which adds a progress report of its own, with the current base and total, before
// the first row. Each lane is one call of that iteration, and lanes wait for each other, which
// the host allows for calls that are running (HostUtilityCallbacks::iterate8). Returns the
// answer of a report that stopped the rows, else the iteration's own error (a lane it never
// ran, a fault of the call itself), else 0. With no rows nothing runs, not even the host's
// report.
template <class Rows>
HostError RunWavefrontsOnHostThreads(World* lane_world, HostInData* in_data,
                                     ProgressRecord& progress, const Rows* const* rows,
                                     int32_t count) {
    std::array<WavefrontShape, RowWavefronts::kMaxWavefronts> shapes{};
    int32_t all_rows = 0;
    for (int32_t i = 0; i < count; ++i) {
        shapes[static_cast<std::size_t>(i)] = rows[i]->Shape();
        all_rows += shapes[static_cast<std::size_t>(i)].rows();
    }
    if (all_rows <= 0) return kHostErrorNone;
    RowWavefronts wavefronts(in_data, progress, shapes.data(), count);
    const detail::LaneRecord<Rows> record{rows, &wavefronts};
    const int32_t lanes = std::min({RowWavefronts::kMaxLanes, all_rows, lane_world->height});
    if (lanes <= 0 || lane_world->width <= 0) {
        // A world without pixels gives the host nothing to iterate over; every row must still
        // report, so the one lane runs here.
        detail::RunLaneOf(record);
        return wavefronts.stop();
    }
    const HostError iteration_error = WithPixelType(*lane_world, [&](auto pixel) {
        using P = decltype(pixel);
        return IterateRows<&detail::LaneRow<Rows, P>>(in_data, progress, nullptr, record,
                                                      lane_world, RowStarts{0, 0, lanes});
    });
    // A stopped report is what the walk would have returned; the host's own failure comes next.
    if (const HostError stopped = wavefronts.stop()) return stopped;
    return iteration_error;
}

}  // namespace halvex
