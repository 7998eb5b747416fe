#include "extract/extract_alpha.h"

#include "common/pixel_traits.h"
#include "common/row_iteration.h"
#include "common/step_bytes.h"
#include "extract/alpha_pixel.h"

namespace halvex {

template <class P>
HostError ExtractAlphaRow(const AlphaRowRecord<P>& record, int32_t, int32_t y, const P* source,
                          P* output) {
    const std::ptrdiff_t row = y;
    const P* marks = StepBytes(record.region_map, row * record.region_map_row_size);
    const P* foreground = StepBytes(record.foreground, row * record.foreground_row_size);
    const P* background = StepBytes(record.background, row * record.background_row_size);
    const int32_t first = record.first_column;
    ExtractAlongRow(
        marks + first, source, output, record.column_end - first, [&](int64_t begin, int64_t end) {
            ExtractUncertainPixels(source + begin, foreground + first + begin,
                                   background + first + begin, output + begin, end - begin);
        });
    return kHostErrorNone;
}

template <class P>
HostError AddressAlphaRows(HostInData* in_data, const World& output, World* region_map,
                           World* foreground_estimate, World* background_estimate,
                           AlphaRowRecord<P>& record) {
    record.first_column = 0;
    record.column_end = output.width;
    record.region_map_row_size = static_cast<std::ptrdiff_t>(region_map->row_bytes);
    record.foreground_row_size = static_cast<std::ptrdiff_t>(foreground_estimate->row_bytes);
    record.background_row_size = static_cast<std::ptrdiff_t>(background_estimate->row_bytes);

    P* address = nullptr;
    if (const HostError error = PixelAddress<P>(in_data, region_map, &address)) return error;
    record.region_map = address;
    if (const HostError error = PixelAddress<P>(in_data, foreground_estimate, &address)) {
        return error;
    }
    record.foreground = address;
    if (const HostError error = PixelAddress<P>(in_data, background_estimate, &address)) {
        return error;
    }
    record.background = address;
    return kHostErrorNone;
}

HostError ExtractAlpha(HostInData* in_data, const ProgressRecord& progress, World* source,
                       World* output, World* region_map, World* foreground_estimate,
                       World* background_estimate) {
    return WithPixelType(*output, [&](auto pixel) -> HostError {
        using P = decltype(pixel);
        AlphaRowRecord<P> record;
        if (const HostError error = AddressAlphaRows(
                in_data, *output, region_map, foreground_estimate, background_estimate, record)) {
            return error;
        }
        return IterateRows<&ExtractAlphaRow<P>>(in_data, progress, source, record, output);
    });
}

template HostError ExtractAlphaRow<Pixel8>(const AlphaRowRecord<Pixel8>&, int32_t, int32_t,
                                           const Pixel8*, Pixel8*);
template HostError ExtractAlphaRow<Pixel16>(const AlphaRowRecord<Pixel16>&, int32_t, int32_t,
                                            const Pixel16*, Pixel16*);
template HostError AddressAlphaRows<Pixel8>(HostInData*, const World&, World*, World*, World*,
                                            AlphaRowRecord<Pixel8>&);
template HostError AddressAlphaRows<Pixel16>(HostInData*, const World&, World*, World*, World*,
                                             AlphaRowRecord<Pixel16>&);

}  // namespace halvex
