// How a separable pass that the host calls once per row walks that row. Each destination pixel
// combines the source pixels at offsets −r … r from it along its line (its row for a
// horizontal pass, its column for a vertical one) that lie inside the image. The row is taken
// in blocks of columns, small enough that a block's working values stay in the first-level
// cache; seen from a block, each offset is then one run of consecutive source pixels, which
// the passes combine in plain loops over contiguous memory that the compiler vectorises.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/step_bytes.h"
#include "passes/pass_direction.h"

namespace halvex {

// Columns per block: a block's 32-bit sums of four channels take 4 KiB.
inline constexpr int64_t kBlockColumns = 256;

// Columns [begin, end) of the row being written.
struct ColumnSpan {
    int64_t begin = 0;
    int64_t end = 0;

    int64_t size() const { return end > begin ? end - begin : 0; }
};

// The columns of a block whose neighbour at one offset lies inside the line, and the source
// pixel that is the neighbour of the first of them (null when there is none).
template <class P>
struct NeighbourRun {
    ColumnSpan columns;
    const P* first = nullptr;
};

// Offsets first … last (an empty range when first > last).
struct OffsetRange {
    int64_t first = 0;
    int64_t last = -1;
};

template <PassDirection D, class P>
class RowBlock {
public:
    // row_source is the source pixel in column 0 of row y; count the pixels along the pass's
    // lines; stride the bytes per source row.
    RowBlock(const P* row_source, int64_t y, int64_t count, std::ptrdiff_t stride,
             ColumnSpan columns)
        : row_source_(row_source), y_(y), count_(count), stride_(stride), columns_(columns) {}

    const ColumnSpan& columns() const { return columns_; }

    // The column's position along its line.
    int64_t Position(int64_t x) const { return D == PassDirection::kHorizontal ? x : y_; }

    // The offsets within −reach … reach whose neighbour lies inside the line for at least one
    // column of the block, so that a reach far beyond the image costs nothing.
    OffsetRange Offsets(int64_t reach) const {
        const int64_t nearest = D == PassDirection::kHorizontal ? columns_.begin : y_;
        const int64_t furthest = D == PassDirection::kHorizontal ? columns_.end - 1 : y_;
        return {std::max(-reach, -furthest), std::min(reach, count_ - 1 - nearest)};
    }

    NeighbourRun<P> Neighbours(int64_t offset) const {
        NeighbourRun<P> run;
        if constexpr (D == PassDirection::kHorizontal) {
            run.columns = {std::max(columns_.begin, -offset),
                           std::min(columns_.end, count_ - offset)};
            if (run.columns.size() > 0) run.first = row_source_ + run.columns.begin + offset;
        } else {
            if (y_ + offset < 0 || y_ + offset >= count_) return run;
            run.columns = columns_;
            run.first = StepBytes(row_source_, offset * stride_) + columns_.begin;
        }
        return run;
    }

    // The columns whose window of the given reach is clipped alike, so that they share
    // whatever depends on the clipping alone: every column of a vertical pass (they all lie in
    // row y), the columns whose whole window lies inside the row for a horizontal pass.
    ColumnSpan SameWindow(int64_t reach) const {
        if constexpr (D == PassDirection::kVertical) return columns_;
        const int64_t begin = std::clamp(reach, columns_.begin, columns_.end);
        return {begin, std::clamp(count_ - reach, begin, columns_.end)};
    }

private:
    const P* row_source_;
    int64_t y_;
    int64_t count_;
    std::ptrdiff_t stride_;
    ColumnSpan columns_;
};

// The block of a row's columns 0 … columns − 1 that starts at column begin.
inline ColumnSpan BlockFrom(int64_t begin, int64_t columns) {
    return {begin, std::min(begin + kBlockColumns, columns)};
}

}  // namespace halvex
