// Running a per-pixel matte rule a whole row per host call. Handed to the host one pixel at a
// time, a rule costs an indirect call per pixel, several times the rule itself; the row form
// walks the row with the rule inlined. The rule itself stays the one per-pixel template:
//
//     template <class P>
//     HostError SplitByMask(const NoRecord&, int32_t x, int32_t y, const P* mask, P* map);
#pragma once

#include <cstdint>
#include <type_traits>

#include "common/row_iteration.h"
#include "host/records.h"

namespace halvex {

// The record of a rule that needs none.
struct NoRecord {};

// The pixel and record types of a rule HostError(const Record&, x, y, const P*, P*): a rule has
// the shape of a row function.
template <auto Rule>
using RulePixel = RowPixel<Rule>;
template <auto Rule>
using RuleRecord = std::remove_const_t<RowRecord<Rule>>;

// A rule as a value, for code that picks a rule by pixel type.
template <auto Rule>
struct MatteRuleOf {
    static constexpr auto kRule = Rule;
};

// Handed to the row form.
template <class Record>
struct MatteRowRecord {
    int32_t row_length = 0;                // pixels from the given one on
    const Record* pixel_record = nullptr;  // the rule's own record
};

// Applies Rule to the row_length pixels from the given ones on, as the host would one call
// at a time: with the pixel's own x and y, the rule's record, and no source pixel when the
// host gives none. Stops at the first non-zero result and returns it.
template <auto Rule>
HostError ApplyAlongRow(const MatteRowRecord<RuleRecord<Rule>>& row_record, int32_t x, int32_t y,
                        const RulePixel<Rule>* source, RulePixel<Rule>* destination) {
    // Copied out, so that the stores into an 8-bit row cannot make the compiler read the
    // record again at every pixel.
    const auto record = row_record;
    if (source == nullptr) {
        for (int32_t i = 0; i < record.row_length; ++i) {
            const HostError error = Rule(*record.pixel_record, x + i, y, nullptr, destination + i);
            if (error != kHostErrorNone) return error;
        }
        return kHostErrorNone;
    }
    for (int32_t i = 0; i < record.row_length; ++i) {
        const HostError error = Rule(*record.pixel_record, x + i, y, source + i, destination + i);
        if (error != kHostErrorNone) return error;
    }
    return kHostErrorNone;
}

// One host iteration of the rule over every row of destination, a row per call, each row as
// long as the host's own iteration over the whole world would make it.
template <auto Rule>
HostError IterateMatteRows(HostInData* in_data, const ProgressRecord& progress, World* source,
                           const RuleRecord<Rule>& pixel_record, World* destination) {
    const MatteRowRecord<RuleRecord<Rule>> record{RowLength(source, *destination), &pixel_record};
    return IterateRows<&ApplyAlongRow<Rule>>(in_data, progress, source, record, destination);
}

// The 8-bit and 16-bit members of a rule and of its row form: declared in the rule's header,
// instantiated in its source file after the rule's body, so that the row form inlines it.
#define HALVEX_MATTE_RULE_MEMBERS(Prefix, Name, Record)                                            \
    Prefix template HostError Name<Pixel8>(const Record&, int32_t, int32_t, const Pixel8*,         \
                                           Pixel8*);                                               \
    Prefix template HostError Name<Pixel16>(const Record&, int32_t, int32_t, const Pixel16*,       \
                                            Pixel16*);                                             \
    Prefix template HostError ApplyAlongRow<&Name<Pixel8>>(const MatteRowRecord<Record>&, int32_t, \
                                                           int32_t, const Pixel8*, Pixel8*);       \
    Prefix template HostError ApplyAlongRow<&Name<Pixel16>>(                                       \
        const MatteRowRecord<Record>&, int32_t, int32_t, const Pixel16*, Pixel16*);
#define HALVEX_DECLARE_MATTE_RULE(Name, Record) HALVEX_MATTE_RULE_MEMBERS(extern, Name, Record)
#define HALVEX_INSTANTIATE_MATTE_RULE(Name, Record) HALVEX_MATTE_RULE_MEMBERS(, Name, Record)

}  // namespace halvex
