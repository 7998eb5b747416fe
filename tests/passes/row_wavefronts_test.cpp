// The ordered-row scheduler on its own, with rows of a made-up pass that check what it
// promises: every row's columns in order; a row that follows the one before it runs a column
// only once that row has done the column after it; a second pass only once the first is
// complete; every row exactly once, whole, at any number of threads, the host's iteration
// giving the lanes; the progress reports as many as the rows make, each with the next base;
// and after a refused report, the rows claimed before it finished and no row after it begun.
// The cells are plain memory that each row reads of the row before, so that ThreadSanitizer
// (these tests carry the label "threads") sees whether the scheduler hands them over.
#include "passes/row_wavefronts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "halvex/runtime/call_records.h"
#include "halvex/runtime/faults.h"
#include "halvex/runtime/host.h"

namespace halvex {
namespace {

using runtime::CallRecords;
using runtime::Depth;
using runtime::Host;
using runtime::Operation;
using runtime::OwnedWorld;

constexpr HostError kRefused = 4242;

// One row's cell from the cells it may read: the row before it up to one column ahead, and the
// cell before it in its own row.
uint32_t Mix(uint32_t up_left, uint32_t up, uint32_t up_right, uint32_t left) {
    return (up_left * 3 + up * 5 + up_right * 7 + left * 11 + 13) % 1000003u;
}

// The rows of a made-up wavefront: cells[row][x] computed from the row before as a sweep does
// (its first pass's first row from its own position; its second pass's first row from cells
// anywhere in the first pass, which must therefore be complete). Run records which columns each
// row has done and counts every broken promise; the first one is kept as text.
class CheckedRows {
public:
    explicit CheckedRows(const WavefrontShape& shape)
        : shape_(shape), done_(new std::atomic<int32_t>[static_cast<std::size_t>(shape.rows())]) {
        cells_.resize(static_cast<std::size_t>(shape.rows()));
        for (int32_t row = 0; row < shape.rows(); ++row) {
            cells_[static_cast<std::size_t>(row)].assign(static_cast<std::size_t>(ColumnsOf(row)),
                                                         0);
            done_[static_cast<std::size_t>(row)].store(0, std::memory_order_relaxed);
        }
    }

    WavefrontShape Shape() const { return shape_; }

    void Run(int32_t row, int32_t begin, int32_t end) const {
        const int32_t columns = ColumnsOf(row);
        if (row < 0 || row >= shape_.rows()) return Broken("a row outside the wavefront", row);
        if (begin != Done(row)) return Broken("columns out of order", row);
        if (end <= begin || end > columns) return Broken("an empty or overlong run", row);
        if (shape_.follows_previous_row && !FirstOfPass(row)) {
            const int32_t above = Done(row - 1);
            if (above != ColumnsOf(row - 1) && above < end + 1) {
                Broken("a column before the row above did the next", row);
            }
        }
        if (shape_.follows_previous_row && row == shape_.first_rows && row > 0) {
            for (int32_t r = 0; r < shape_.first_rows; ++r) {
                if (Done(r) != shape_.first_columns) return Broken("a second pass too soon", row);
            }
        }
        if (!shape_.follows_previous_row && (begin != 0 || end != columns)) {
            Broken("a row of a pass that follows nothing run in pieces", row);
        }
        for (int32_t x = begin; x < end; ++x) Cell(row, x) = Value(row, x);
        done_[static_cast<std::size_t>(row)].store(end, std::memory_order_relaxed);
    }

    // The cells as the rows walked one after the other, each whole, would leave them.
    std::vector<std::vector<uint32_t>> Walked() const {
        CheckedRows walk(shape_);
        for (int32_t row = 0; row < shape_.rows(); ++row) walk.Run(row, 0, walk.ColumnsOf(row));
        return walk.cells_;
    }

    const std::vector<std::vector<uint32_t>>& cells() const { return cells_; }
    int32_t Done(int32_t row) const {
        return done_[static_cast<std::size_t>(row)].load(std::memory_order_relaxed);
    }
    int32_t ColumnsOf(int32_t row) const {
        return row < shape_.first_rows ? shape_.first_columns : shape_.second_columns;
    }
    int64_t broken() const { return broken_.load(); }
    std::string first_broken() const {
        std::lock_guard lock(mutex_);
        return first_broken_;
    }

private:
    bool FirstOfPass(int32_t row) const { return row == 0 || row == shape_.first_rows; }

    uint32_t& Cell(int32_t row, int32_t x) const {
        return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(x)];
    }

    uint32_t Value(int32_t row, int32_t x) const {
        const auto seed = static_cast<uint32_t>(row * 131 + x * 17 + 1);
        if (!shape_.follows_previous_row) return seed;
        const uint32_t left = x > 0 ? Cell(row, x - 1) : 0;
        if (row == 0) return Mix(seed, 0, 0, left);
        if (row == shape_.first_rows) {
            // Anywhere in the first pass.
            const int32_t r = (x * 7) % shape_.first_rows;
            return Mix(Cell(r, (x * 3) % shape_.first_columns), seed, 0, left);
        }
        const int32_t last = ColumnsOf(row - 1) - 1;
        auto above = [&](int32_t column) { return Cell(row - 1, std::clamp(column, 0, last)); };
        return Mix(above(x - 1), above(x), above(x + 1), left);
    }

    void Broken(const char* what, int32_t row) const {
        if (broken_.fetch_add(1) == 0) {
            std::lock_guard lock(mutex_);
            first_broken_ = std::string(what) + " (row " + std::to_string(row) + ")";
        }
    }

    WavefrontShape shape_;
    // Written by the rows' runs through a const Run, as the passes write their worlds.
    mutable std::vector<std::vector<uint32_t>> cells_;
    std::unique_ptr<std::atomic<int32_t>[]> done_;
    mutable std::atomic<int64_t> broken_{0};
    mutable std::mutex mutex_;
    mutable std::string first_broken_;
};

int32_t ReportsOf(const WavefrontShape& shape) {
    int32_t reports = 0;
    for (int32_t row = 0; row < shape.rows(); ++row) reports += shape.reports.For(row);
    return reports;
}

// The wavefronts' rows on a host of that many threads, through its iteration over a column of
// a world of `lane_rows` rows.
struct LaneHost {
    explicit LaneHost(int32_t threads, int32_t lane_rows = 64)
        : host({.threads = threads}),
          call(host, {}),
          lanes(host.MakeWorld(1, lane_rows, Depth::k8)) {}

    HostError Wavefronts(const std::vector<const CheckedRows*>& rows) {
        return RunWavefrontsOnHostThreads(lanes.get(), &call.in, progress, rows.data(),
                                          static_cast<int32_t>(rows.size()));
    }

    Host host;
    CallRecords call;
    OwnedWorld lanes;
    ProgressRecord progress{7, 5000, 1};
};

void ExpectAsWalked(const CheckedRows& rows) {
    EXPECT_EQ(rows.broken(), 0) << rows.first_broken();
    for (int32_t row = 0; row < rows.Shape().rows(); ++row) {
        ASSERT_EQ(rows.Done(row), rows.ColumnsOf(row)) << "row " << row;
    }
    EXPECT_EQ(rows.cells(), rows.Walked());
}

WavefrontShape Sweep(int32_t rows, int32_t columns) {
    WavefrontShape shape;
    shape.first_rows = rows;
    shape.first_columns = columns;
    return shape;
}

TEST(RowWavefronts, EveryPromiseHoldsAtEveryThreadCount) {
    // Wide rows, so that a band goes in blocks while the next one follows; bands of several
    // sizes against the band height; a second pass; a pass whose rows follow nothing; rows
    // that report more than once; two wavefronts side by side.
    WavefrontShape two_passes = Sweep(45, 700);
    two_passes.second_rows = 41;
    two_passes.second_columns = 696;
    two_passes.reports = {1, 1, 2, 43};
    WavefrontShape side_by_side = Sweep(37, 300);
    side_by_side.follows_previous_row = false;
    struct Case {
        const char* what;
        std::vector<WavefrontShape> shapes;
    };
    const Case cases[] = {
        {"one sweep", {Sweep(100, 1000)}},
        {"one row", {Sweep(1, 50)}},
        {"rows of one column", {Sweep(40, 1)}},
        {"two passes", {two_passes}},
        {"rows that follow nothing", {side_by_side}},
        {"two wavefronts", {two_passes, Sweep(70, 513)}},
    };
    for (const Case& c : cases) {
        for (const int32_t threads : {1, 2, 5, 16}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
            std::vector<std::unique_ptr<CheckedRows>> owned;
            std::vector<const CheckedRows*> rows;
            int32_t reports = 0;
            for (const WavefrontShape& shape : c.shapes) {
                owned.push_back(std::make_unique<CheckedRows>(shape));
                rows.push_back(owned.back().get());
                reports += ReportsOf(shape);
            }
            LaneHost run(threads);
            EXPECT_EQ(run.Wavefronts(rows), kHostErrorNone);
            for (const CheckedRows* each : rows) ExpectAsWalked(*each);
            // The rows' reports, whoever makes them, each moving the base on; the host's
            // iteration reports once more on its own, before the first lane.
            EXPECT_EQ(run.host.CallCount(Operation::kProgress), reports);
            EXPECT_EQ(run.host.last_progress().reports, reports + 1);
            EXPECT_EQ(run.progress.base, 7 + reports);
            EXPECT_EQ(run.host.last_progress().total, 5000);
        }
    }
}

TEST(RowWavefronts, ARefusedReportFinishesTheRowsBeforeItAndBeginsNoneAfter) {
    const WavefrontShape shape = Sweep(80, 300);
    for (const int32_t threads : {1, 4}) {
        for (const int32_t refused_row : {0, 1, 15, 16, 17, 79}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, row " + std::to_string(refused_row) +
                         "'s report refused");
            CheckedRows rows(shape);
            LaneHost run(threads);
            run.host.FailNthCall(Operation::kProgress, refused_row + 1, kRefused);
            EXPECT_EQ(run.Wavefronts({&rows}), kRefused);
            EXPECT_EQ(rows.broken(), 0) << rows.first_broken();
            const std::vector<std::vector<uint32_t>> walked = rows.Walked();
            for (int32_t row = 0; row < shape.rows(); ++row) {
                if (row < refused_row) {
                    EXPECT_EQ(rows.cells()[static_cast<std::size_t>(row)],
                              walked[static_cast<std::size_t>(row)])
                        << "row " << row;
                } else {
                    EXPECT_EQ(rows.Done(row), 0) << "row " << row;
                }
            }
            EXPECT_EQ(run.progress.base, 7 + refused_row);
        }
    }
}

TEST(RowWavefronts, WithoutALaneWorldTheOneLaneRunsHereAndWithoutRowsNothingRuns) {
    CheckedRows rows(Sweep(20, 30));
    LaneHost no_lanes(4, /*lane_rows=*/0);
    EXPECT_EQ(no_lanes.Wavefronts({&rows}), kHostErrorNone);
    ExpectAsWalked(rows);
    EXPECT_EQ(no_lanes.host.CallCount(Operation::kProgress), 20);

    CheckedRows none(Sweep(0, 30));
    LaneHost empty(4);
    EXPECT_EQ(empty.Wavefronts({&none}), kHostErrorNone);
    EXPECT_EQ(empty.host.CallCount(), 0);
    EXPECT_EQ(empty.progress.base, 7);
}

// The host's own failure reaches the caller once the rows are done: here its iteration is
// refused before any lane runs, so no row begins.
TEST(RowWavefronts, TheHostsOwnFailureIsReturned) {
    CheckedRows rows(Sweep(20, 30));
    LaneHost run(4);
    run.host.FailNthCall(Operation::kIterate8, 1, kRefused);
    EXPECT_EQ(run.Wavefronts({&rows}), kRefused);
    EXPECT_EQ(rows.Done(0), 0);
}

}  // namespace
}  // namespace halvex
