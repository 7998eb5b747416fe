// Running a function once per row on the host's threads. The host's iteration calls a function
// per pixel; over a rectangle one column wide it calls it once per row, at the row's first
// pixel, and a row function walks the row from there. Handed one pixel at a time, a rule costs
// an indirect call per pixel, several times the rule itself.
//
// A row function is typed: it takes its own record, not the host's void pointer,
//
//     HostError ThresholdRow(const ThresholdRowRecord<P>& record, int32_t x, int32_t y,
//                            const P* source, P* row);
//
//     IterateRows<&ThresholdRow<P>>(in_data, progress, nullptr, record, output);
//
// and the pixel type comes from the function, so no stage builds the rectangle or casts the
// record back.
//
// Rows may run on several of the host's threads at once and in any order; what the host
// promises of the calls is written beside its iteration (HostUtilityCallbacks::iterate8).
#pragma once

#include <cstdint>

#include "common/host_calls.h"
#include "host/records.h"

namespace halvex {

// The pixels at which a row function is called: column `column` of rows first_row ...
// row_end - 1 of the destination. Rows outside the destination (and the source) are left out
// by the host.
struct RowStarts {
    int32_t column = 0;
    int32_t first_row = 0;
    int32_t row_end = 0;

    // Every row of the world, from column 0.
    static RowStarts All(const World& world) { return {0, 0, world.height}; }
};

// The pixel and record types of a row function HostError(Record&, x, y, const P*, P*).
template <class Function>
struct RowFunctionTraits;

template <class P, class Record>
struct RowFunctionTraits<HostError (*)(Record&, int32_t, int32_t, const P*, P*)> {
    using Pixel = P;
    using RecordType = Record;
};

template <auto Row>
using RowPixel = typename RowFunctionTraits<decltype(Row)>::Pixel;
template <auto Row>
using RowRecord = typename RowFunctionTraits<decltype(Row)>::RecordType;

// The form the host calls: the record handed back as what it was.
template <auto Row>
HostError CallRow(void* refcon, int32_t x, int32_t y, RowPixel<Row>* source,
                  RowPixel<Row>* destination) {
    return Row(*static_cast<RowRecord<Row>*>(refcon), x, y, source, destination);
}

// Runs Row once for each of the rows, with the record, the source pixel (null without a source
// world) and the destination pixel at each row's start. Returns the host's result: the first
// non-zero answer of a row, or the host's own error.
template <auto Row>
HostError IterateRows(HostInData* in_data, const ProgressRecord& progress, World* source,
                      RowRecord<Row>& record, World* destination, RowStarts rows) {
    const HostRect starts{rows.column, rows.first_row, rows.column + 1, rows.row_end};
    // The host hands the record back unchanged; a const record is never written through it.
    void* refcon = const_cast<void*>(static_cast<const void*>(&record));
    return Iterate<RowPixel<Row>>(in_data, progress, source, &starts, refcon, &CallRow<Row>,
                                  destination);
}

// The same over every row of the destination.
template <auto Row>
HostError IterateRows(HostInData* in_data, const ProgressRecord& progress, World* source,
                      RowRecord<Row>& record, World* destination) {
    return IterateRows<Row>(in_data, progress, source, record, destination,
                            RowStarts::All(*destination));
}

// Pixels of each row from column 0 as the host's iteration over the whole destination covers
// them: its width, limited to the source's where there is one, since the host iterates only
// over the pixels both worlds have.
inline int32_t RowLength(const World* source, const World& destination) {
    return source != nullptr && source->width < destination.width ? source->width
                                                                  : destination.width;
}

}  // namespace halvex
