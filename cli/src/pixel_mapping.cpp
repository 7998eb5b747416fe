/*
 * Converts rows of file samples into 16-bit world values and back. Entering undoes
 * premultiplication, applies the key's encoding and counts what had to be clamped; leaving decodes
 * the keyed values, converts the transfer if asked and multiplies by alpha again. The way out
 * compares the world as given with the world as keyed, so an unchanged sample can come from the
 * file itself and escape the rounding of the round trip. The public functions switch on the sample
 * types and pass on to templates, with lookup tables shared by all threads where the curves would
 * be costly.
 */
#include "halvex/cli/pixel_mapping.h"

#include <Imath/half.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

namespace halvex::cli {
namespace {

using Half = Imath::half;

template <class T>
constexpr bool kIsInteger = std::is_integral_v<T>;

// The full scale of an integer type, 255 or 65535; floats use 1.0.
template <class T>
constexpr double kMax = kIsInteger<T> ? static_cast<double>(T(~T(0))) : 1.0;

// Samples are copied out with memcpy because a file row gives no promise of alignment for T.
template <class T>
T Load(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <class T>
void Store(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

// A sample as a fraction of full scale (floats as they are).
template <class T>
double Unit(T value) {
    if constexpr (kIsInteger<T>) {
        return static_cast<double>(value) / kMax<T>;
    } else {
        return static_cast<double>(static_cast<float>(value));
    }
}

// Integers are clamped and rounded: 0.5 in uint8 is 127.5 and becomes 128. The negated test also
// sends NaN to 0, which a plain unit <= 0.0 would let through to lround. Floats are not clamped,
// so values above 1 or below 0 survive.
template <class T>
T FromUnit(double unit) {
    if constexpr (kIsInteger<T>) {
        if (!(unit > 0.0)) return 0;
        if (unit >= 1.0) return T(~T(0));
        return static_cast<T>(std::lround(unit * kMax<T>));
    } else {
        return static_cast<T>(static_cast<float>(unit));
    }
}

// The same type passes through bit for bit. Otherwise the value goes by way of the unit scale: 200
// in uint8 becomes 200 / 255 * 65535 = 51400 in uint16.
template <class T, class O>
O Recast(T value) {
    if constexpr (std::is_same_v<T, O>) {
        return value;
    } else {
        return FromUnit<O>(Unit(value));
    }
}

// Written as a negation so that NaN counts as outside too.
bool OutsideUnit(double v) { return !(v >= 0.0 && v <= 1.0); }

// The curves cost a pow or a log per sample; for the values that recur they are looked up.
// Every 16-bit world value decoded, and every half value encoded (straight colour), once per
// encoding, built on first use.
constexpr int kEncodings = 4;  // KeyEncoding::Steps

const std::vector<double>& DecodedWorld(const KeyEncoding& encoding) {
    static std::vector<double> tables[kEncodings];
    static std::once_flag built[kEncodings];
    const auto steps = static_cast<std::size_t>(encoding.steps());
    // call_once lets several threads ask for the same table at once; after it returns the table is
    // only read. steps() indexes both arrays and so must stay below kEncodings.
    std::call_once(built[steps], [&] {
        // One entry more than kWorldFull16, since full scale itself is a valid index.
        tables[steps].resize(kWorldFull16 + 1);
        for (uint32_t u = 0; u <= kWorldFull16; ++u)
            tables[steps][u] = encoding.Decode(u / 32768.0);
    });
    return tables[steps];
}

struct EncodedHalves {
    std::vector<uint16_t> world;   // by the half's bits
    std::vector<uint8_t> outside;  // 1 where the encoded value was clamped
};

const EncodedHalves& EncodedHalf(const KeyEncoding& encoding) {
    static EncodedHalves tables[kEncodings];
    static std::once_flag built[kEncodings];
    const auto steps = static_cast<std::size_t>(encoding.steps());
    std::call_once(built[steps], [&] {
        EncodedHalves& table = tables[steps];
        table.world.resize(65536);
        table.outside.resize(65536);
        // Covers every bit pattern of a half, negatives, infinities and NaN included. The counter
        // is 32 bits wide because a uint16_t would wrap from 65535 to 0 and never end the loop.
        for (uint32_t bits = 0; bits < 65536; ++bits) {
            const double encoded = encoding.Encode(
                static_cast<float>(Half(Half::FromBits, static_cast<uint16_t>(bits))));
            table.world[bits] = WorldFromUnit(encoded);
            table.outside[bits] = OutsideUnit(encoded) ? 1 : 0;
        }
    });
    return tables[steps];
}

// Returns the number of clamped samples. A negative alpha offset means the file has no alpha: the
// pixel is then opaque and the rule's associated flag is ignored.
template <class T>
uint64_t EnterRowOf(const uint8_t* row, const SampleLayout& layout, const EnterRule& rule,
                    int32_t width, uint16_t* out) {
    const bool has_alpha = layout.offset[3] >= 0;
    const bool associated = rule.associated && has_alpha;
    uint64_t clamped = 0;
    // Integer samples keyed as stored take the exact integer mappings; the rest goes through
    // the key's encoding in double precision.
    if constexpr (kIsInteger<T>) {
        if (rule.encoding.identity()) {
            const uint32_t full = std::is_same_v<T, uint8_t> ? kWorldFull8 : kWorldFull16;
            for (int32_t x = 0; x < width; ++x, row += layout.pixel_bytes, out += 4) {
                // All four samples are gathered before any colour is written, because undoing the
                // premultiplication needs the alpha, which comes last.
                uint32_t value[4];
                for (int i = 0; i < 4; ++i) {
                    if (layout.offset[i] < 0) {
                        value[i] = full;
                        continue;
                    }
                    const T raw = Load<T>(row + layout.offset[i]);
                    value[i] = std::is_same_v<T, uint8_t> ? raw : WorldFromFile16(raw);
                }
                for (int i = 0; i < 3; ++i) {
                    if (associated) {
                        // A premultiplied colour cannot exceed its alpha and still be in range
                        // when straight: 210 under alpha 200 is counted as clamped.
                        clamped += value[i] > value[3] ? 1 : 0;
                        value[i] = Unpremultiply(value[i], value[3], full);
                    }
                    out[i] = static_cast<uint16_t>(value[i]);
                }
                out[3] = static_cast<uint16_t>(value[3]);
            }
            return clamped;
        }
    }
    const EncodedHalves* halves = std::is_same_v<T, Half> ? &EncodedHalf(rule.encoding) : nullptr;
    for (int32_t x = 0; x < width; ++x, row += layout.pixel_bytes, out += 4) {
        const double alpha = has_alpha ? Unit(Load<T>(row + layout.offset[3])) : 1.0;
        for (int i = 0; i < 3; ++i) {
            const T sample = Load<T>(row + layout.offset[i]);
            if constexpr (std::is_same_v<T, Half>) {
                // A half whose colour is straight as stored: looked up.
                if (!associated || alpha == 1.0) {
                    const uint16_t bits = sample.bits();
                    clamped += halves->outside[bits];
                    out[i] = halves->world[bits];
                    continue;
                }
            }
            double colour = Unit(sample);
            // A stored 0.3 under alpha 0.5 is a straight 0.6. Where alpha is zero or below no
            // colour can be recovered, so it becomes 0 instead of a division by zero.
            if (associated) colour = alpha > 0.0 ? colour / alpha : 0.0;
            const double encoded = rule.encoding.Encode(colour);
            clamped += OutsideUnit(encoded) ? 1 : 0;
            out[i] = WorldFromUnit(encoded);
        }
        // Alpha goes in without the key's encoding, which applies to colour only. An absent alpha
        // is 1.0 and adds nothing to the count.
        clamped += OutsideUnit(alpha) ? 1 : 0;
        out[3] = WorldFromUnit(alpha);
    }
    return clamped;
}

// The parts of a LeaveRule that hold for the whole row.
struct LeavePlan {
    double world_full = 32768.0;
    bool file_associated = false;
    bool out_associated = false;
    bool converts = false;
    const LeaveRule* rule = nullptr;

    double Colour(double straight) const {
        return converts ? ConvertTransfer(straight, rule->from, rule->to) : straight;
    }
};

LeavePlan PlanOf(const LeaveRule& rule, bool file_has_alpha) {
    LeavePlan plan;
    plan.world_full = rule.source.depth == runtime::Depth::k16 ? 32768.0 : 255.0;
    plan.file_associated = rule.source.associated && file_has_alpha;
    plan.out_associated = rule.associated;
    // A transfer of kOther on either side means no conversion is done, just as when the two are
    // equal.
    plan.converts =
        rule.from != rule.to && rule.from != Transfer::kOther && rule.to != Transfer::kOther;
    plan.rule = &rule;
    return plan;
}

// For each sample there are two sources: the file's own value where given and keyed agree, or the
// keyed world value where they differ. Without a file row nothing counts as the same and
// everything comes from the world.
template <class T, class O>
void LeaveRowOf(const uint8_t* row, const SampleLayout& file_layout, const LeaveRule& rule,
                const uint16_t* given, const uint16_t* keyed, int32_t width, uint8_t* out,
                const SampleLayout& out_layout) {
    const bool file_alpha = row != nullptr && file_layout.offset[3] >= 0;
    const LeavePlan plan = PlanOf(rule, file_alpha);
    const bool colour_out = out_layout.offset[0] >= 0;
    const KeyEncoding& encoding = rule.source.encoding;
    // The table covers only 16-bit worlds under a curve; an identity encoding or an 8-bit world is
    // decoded directly.
    const double* decoded = rule.source.depth == runtime::Depth::k16 && !encoding.identity()
                                ? DecodedWorld(encoding).data()
                                : nullptr;
    for (int32_t x = 0; x < width; ++x, keyed += 4, out += out_layout.pixel_bytes) {
        bool same[4] = {false, false, false, false};
        T raw[4] = {};
        if (row != nullptr) {
            for (int i = 0; i < 4; ++i) {
                same[i] = given[i] == keyed[i];
                if (file_layout.offset[i] >= 0) raw[i] = Load<T>(row + file_layout.offset[i]);
            }
            // A file without alpha entered as opaque, so an alpha left unchanged has to leave as
            // full scale rather than as the zero raw starts with.
            if (!file_alpha) raw[3] = FromUnit<T>(1.0);
        }
        // Kept as a fraction because the colours below are multiplied by it: a changed alpha of
        // 16384 in a 16-bit world is 0.5.
        const double alpha_unit = same[3] ? Unit(raw[3]) : keyed[3] / plan.world_full;
        if (out_layout.offset[3] >= 0) {
            const O alpha = same[3] ? Recast<T, O>(raw[3]) : FromUnit<O>(alpha_unit);
            Store<O>(out + out_layout.offset[3], alpha);
        }
        if (colour_out) {
            // A colour sample passes as the file's own while its meaning is unchanged: straight
            // on both sides, or associated on both sides under the same alpha.
            const bool raw_colour_holds = !plan.converts &&
                                          (plan.file_associated == plan.out_associated) &&
                                          (!plan.out_associated || same[3]);
            for (int i = 0; i < 3; ++i) {
                O sample;
                if (same[i] && raw_colour_holds) {
                    sample = Recast<T, O>(raw[i]);
                } else {
                    double straight;
                    if (same[i]) {
                        straight = Unit(raw[i]);
                        // The file's colour is unchanged but has to be stored differently, so it
                        // is made straight with the file's own alpha, not the outgoing one, which
                        // may have changed.
                        if (plan.file_associated) {
                            const double a = Unit(raw[3]);
                            straight = a > 0.0 ? straight / a : 0.0;
                        }
                    } else if (decoded != nullptr) {
                        // keyed can hold any 16-bit value while the table ends at kWorldFull16;
                        // larger values are read as full scale.
                        straight = decoded[std::min<uint32_t>(keyed[i], kWorldFull16)];
                    } else {
                        straight = encoding.Decode(keyed[i] / plan.world_full);
                    }
                    // The transfer is converted while the colour is straight, and only then is it
                    // multiplied, since the curve of a product is not the product of the curve. A
                    // straight 0.8 under alpha 0.5 becomes 0.4, or 102 in uint8.
                    double value = plan.Colour(straight);
                    if (plan.out_associated) value *= alpha_unit;
                    sample = FromUnit<O>(value);
                }
                Store<O>(out + out_layout.offset[i], sample);
            }
        }
        // Both pointers are null when there is no file row and must not be advanced then.
        if (row != nullptr) {
            row += file_layout.pixel_bytes;
            given += 4;
        }
    }
}

// Second half of the dispatch: T is already fixed by the file, and the output type picks O here.
template <class T>
void LeaveRowTo(const uint8_t* row, const SampleLayout& file_layout, const LeaveRule& rule,
                const uint16_t* given, const uint16_t* keyed, int32_t width, uint8_t* out,
                const SampleLayout& out_layout) {
    switch (out_layout.type) {
        case SampleType::kUint8:
            return LeaveRowOf<T, uint8_t>(row, file_layout, rule, given, keyed, width, out,
                                          out_layout);
        case SampleType::kUint16:
            return LeaveRowOf<T, uint16_t>(row, file_layout, rule, given, keyed, width, out,
                                           out_layout);
        case SampleType::kHalf:
            return LeaveRowOf<T, Half>(row, file_layout, rule, given, keyed, width, out,
                                       out_layout);
        case SampleType::kFloat:
            return LeaveRowOf<T, float>(row, file_layout, rule, given, keyed, width, out,
                                        out_layout);
    }
}

}  // namespace

// Eight bits suffice only for uint8 samples stored as they are; a curve would merge neighbouring
// levels there, so that and all wider types take the 16-bit world.
runtime::Depth WorldDepthFor(SampleType type, const KeyEncoding& encoding) {
    return type == SampleType::kUint8 && encoding.identity() ? runtime::Depth::k8
                                                             : runtime::Depth::k16;
}

// Writes four values per pixel into world_row, which must have room for width * 4. A type outside
// the switch writes nothing and returns 0.
uint64_t EnterRow(const uint8_t* file_row, const SampleLayout& layout, const EnterRule& rule,
                  int32_t width, uint16_t* world_row) {
    switch (layout.type) {
        case SampleType::kUint8:
            return EnterRowOf<uint8_t>(file_row, layout, rule, width, world_row);
        case SampleType::kUint16:
            return EnterRowOf<uint16_t>(file_row, layout, rule, width, world_row);
        case SampleType::kHalf:
            return EnterRowOf<Half>(file_row, layout, rule, width, world_row);
        case SampleType::kFloat:
            return EnterRowOf<float>(file_row, layout, rule, width, world_row);
    }
    return 0;
}

// given must hold the row as it entered under rule.source whenever file_row is set; with a null
// file_row it is not read.
void LeaveRow(const uint8_t* file_row, const SampleLayout& file_layout, const LeaveRule& rule,
              const uint16_t* given, const uint16_t* keyed, int32_t width, uint8_t* out_row,
              const SampleLayout& out_layout) {
    if (file_row == nullptr) {
        // The file type plays no part; any instantiation reads only the world.
        return LeaveRowTo<float>(nullptr, file_layout, rule, given, keyed, width, out_row,
                                 out_layout);
    }
    switch (file_layout.type) {
        case SampleType::kUint8:
            return LeaveRowTo<uint8_t>(file_row, file_layout, rule, given, keyed, width, out_row,
                                       out_layout);
        case SampleType::kUint16:
            return LeaveRowTo<uint16_t>(file_row, file_layout, rule, given, keyed, width, out_row,
                                        out_layout);
        case SampleType::kHalf:
            return LeaveRowTo<Half>(file_row, file_layout, rule, given, keyed, width, out_row,
                                    out_layout);
        case SampleType::kFloat:
            return LeaveRowTo<float>(file_row, file_layout, rule, given, keyed, width, out_row,
                                     out_layout);
    }
}

// Rebuilds the given row from the file instead of asking the caller to keep it, at the cost of
// mapping each row a second time. The clamped count of that second pass is dropped.
void LeaveFileRow(const uint8_t* file_row, const SampleLayout& file_layout, const LeaveRule& rule,
                  const uint16_t* keyed, int32_t width, uint8_t* out_row,
                  const SampleLayout& out_layout) {
    if (file_row == nullptr) {
        return LeaveRow(nullptr, SampleLayout{}, rule, nullptr, keyed, width, out_row, out_layout);
    }
    // A row's worth, kept by each thread that writes rows.
    thread_local std::vector<uint16_t> given;
    // Resized on every call, because the buffer outlives the call and the next image may have
    // another width.
    given.resize(static_cast<std::size_t>(width) * 4);
    EnterRow(file_row, file_layout, rule.source, width, given.data());
    LeaveRow(file_row, file_layout, rule, given.data(), keyed, width, out_row, out_layout);
}

}  // namespace halvex::cli
