// The extracted image: certain foreground passes unchanged, certain background passes with
// alpha 0, and every pixel of the uncertain band gets its opacity from where its colour lies
// between the background and foreground estimates, its colour pulled towards the foreground.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/host_calls.h"
#include "host/records.h"

namespace halvex {

// Handed to the row function, which the host calls once per row. Row sizes are
// pointer-sized so that worlds of any size the host can make work.
template <class P>
struct AlphaRowRecord {
    int32_t first_column = 0;
    int32_t column_end = 0;         // columns first_column ... column_end − 1
    const P* region_map = nullptr;  // first pixels; row y at + y × its row size
    const P* foreground = nullptr;
    const P* background = nullptr;
    std::ptrdiff_t region_map_row_size = 0;
    std::ptrdiff_t foreground_row_size = 0;
    std::ptrdiff_t background_row_size = 0;
};

// Writes all four channels of every output pixel from source, the region map's red
// (foreground) and green (background) marks and the two estimates' colours. All five worlds
// share one size; output's depth picks the 8-bit or 16-bit forms. A pixel-address error is
// returned before anything is written; an iteration error is returned with the rows done so
// far written. The progress base does not move.
HostError ExtractAlpha(HostInData* in_data, const ProgressRecord& progress, World* source,
                       World* output, World* region_map, World* foreground_estimate,
                       World* background_estimate);

// Fills the record for output's rows: its columns, and the three worlds' row sizes and first
// pixels from the host's pixel-address service, asked for the region map, the foreground and
// then the background estimate, stopping at the first error, which is returned.
template <class P>
HostError AddressAlphaRows(HostInData* in_data, const World& output, World* region_map,
                           World* foreground_estimate, World* background_estimate,
                           AlphaRowRecord<P>& record);

// Walks row y from the row's first source and output pixels.
template <class P>
HostError ExtractAlphaRow(const AlphaRowRecord<P>& record, int32_t x, int32_t y, const P* source,
                          P* output);

}  // namespace halvex
