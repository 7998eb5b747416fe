// The rows of one nearest-colour pass, and what the pass does to a run of pixels of a row:
// initialise it, or relax it against its neighbours. The pass that walks every row itself and
// the pass whose rows run on the host's threads both work through this, so the relaxation rule
// exists once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extract/nearest_color_area.h"
#include "extract/nearest_color_pass.h"
#include "passes/row_wavefronts.h"

namespace halvex {

// Rows and columns are counted in the pass's own order: for the backward sweep, row 0 is the
// bottom row and column 0 the rightmost column.
template <class Channel>
class NearestColorRows {
public:
    NearestColorRows(const NearestColorArea<Channel>& area, NearestColorPassKind pass);

    int32_t rows() const { return area_.rows; }
    int32_t columns() const { return area_.columns; }

    // The sweeps read the row before them in pass order, up to one column ahead of the pixel
    // they relax; the initialisation reads nothing it writes. One report per row.
    WavefrontShape Shape() const {
        WavefrontShape shape;
        shape.first_rows = area_.rows;
        shape.first_columns = area_.columns;
        shape.follows_previous_row = pass_ != NearestColorPassKind::kInitialise;
        return shape;
    }

    // Does the pass's work on columns [begin, end) of one row. A sweep must be given the
    // columns of a row in order, each run once the previous row is done up to one column past
    // the run's end.
    void Run(int32_t row, int32_t begin, int32_t end) const;

private:
    void Initialise(int32_t y, int32_t begin, int32_t end) const;
    template <bool kForward>
    void Relax(int32_t row, int32_t begin, int32_t end) const;

    NearestColorArea<Channel> area_;
    NearestColorPassKind pass_;
};

}  // namespace halvex
