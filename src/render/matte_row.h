// Running a per-pixel matte rule a whole row per host call. Handed to the host one pixel at a
// time, a rule costs an indirect call per pixel, several times the rule itself; over a
// rectangle one column wide the host calls the row form once per row instead, and the row
// form walks the row with the rule inlined. The rule itself stays the one per-pixel template.
#pragma once

#include <algorithm>
#include <cstdint>

#include "common/host_calls.h"
#include "host/records.h"

namespace halvex {

// Handed to the row form.
struct MatteRowRecord {
    int32_t row_length = 0;        // pixels from the given one on
    void* pixel_record = nullptr;  // the rule's own record, or none
};

// Applies Rule to the row_length pixels from the given ones on, as the host would one call
// at a time: with the pixel's own x and y, the rule's record, and no source pixel when the
// host gives none. Stops at the first non-zero result and returns it.
template <class P, PixelFunc<P> Rule>
HostError ApplyAlongRow(void* matte_row_record, int32_t x, int32_t y, P* source, P* destination) {
    // Copied out, so that the stores into an 8-bit row cannot make the compiler read the
    // record again at every pixel.
    const auto record = *static_cast<const MatteRowRecord*>(matte_row_record);
    if (source == nullptr) {
        for (int32_t i = 0; i < record.row_length; ++i) {
            const HostError error = Rule(record.pixel_record, x + i, y, nullptr, destination + i);
            if (error != kHostErrorNone) return error;
        }
        return kHostErrorNone;
    }
    for (int32_t i = 0; i < record.row_length; ++i) {
        const HostError error = Rule(record.pixel_record, x + i, y, source + i, destination + i);
        if (error != kHostErrorNone) return error;
    }
    return kHostErrorNone;
}

// One host iteration of a row form over every row of destination. Each row is as long as the
// host's own iteration over the whole world would make it: the destination's width, limited to
// the source's where there is one, since the host iterates only over the pixels both worlds
// have (and likewise limits the rows to both heights).
template <class P>
HostError IterateRows(HostInData* in_data, const ProgressRecord& progress, World* source,
                      void* pixel_record, PixelFunc<P> row_form, World* destination) {
    MatteRowRecord record;
    record.row_length =
        source != nullptr ? std::min(destination->width, source->width) : destination->width;
    record.pixel_record = pixel_record;
    const HostRect row_starts{0, 0, 1, destination->height};
    return Iterate<P>(in_data, progress, source, &row_starts, &record, row_form, destination);
}

// The 8-bit and 16-bit members of a rule and of its row form: declared in the rule's header,
// instantiated in its source file after the rule's body, so that the row form inlines it.
#define HALVEX_DECLARE_MATTE_RULE(Name)                                                       \
    extern template HostError Name<Pixel8>(void*, int32_t, int32_t, Pixel8*, Pixel8*);        \
    extern template HostError Name<Pixel16>(void*, int32_t, int32_t, Pixel16*, Pixel16*);     \
    extern template HostError ApplyAlongRow<Pixel8, &Name<Pixel8>>(void*, int32_t, int32_t,   \
                                                                   Pixel8*, Pixel8*);         \
    extern template HostError ApplyAlongRow<Pixel16, &Name<Pixel16>>(void*, int32_t, int32_t, \
                                                                     Pixel16*, Pixel16*);
#define HALVEX_INSTANTIATE_MATTE_RULE(Name)                                                      \
    template HostError Name<Pixel8>(void*, int32_t, int32_t, Pixel8*, Pixel8*);                  \
    template HostError Name<Pixel16>(void*, int32_t, int32_t, Pixel16*, Pixel16*);               \
    template HostError ApplyAlongRow<Pixel8, &Name<Pixel8>>(void*, int32_t, int32_t, Pixel8*,    \
                                                            Pixel8*);                            \
    template HostError ApplyAlongRow<Pixel16, &Name<Pixel16>>(void*, int32_t, int32_t, Pixel16*, \
                                                              Pixel16*);

}  // namespace halvex
