#include "extract/nearest_color_pass.h"

#include "extract/nearest_color_rows.h"
#include "extract/row_wavefront.h"

namespace halvex {
namespace {

template <class Channel>
NearestColorArea<Channel> AreaOf(const Channel* source_red, const Channel* source_green,
                                 const Channel* source_blue, const Channel* source_alpha,
                                 const Channel* seed, uint32_t* distance, Channel* estimate_red,
                                 Channel* estimate_green, Channel* estimate_blue,
                                 Channel* estimate_alpha, int32_t rows, int32_t columns,
                                 std::ptrdiff_t source_row_size, std::ptrdiff_t region_map_row_size,
                                 std::ptrdiff_t distance_row_stride,
                                 std::ptrdiff_t estimate_row_size, std::ptrdiff_t source_pixel_step,
                                 std::ptrdiff_t region_map_pixel_step, std::ptrdiff_t distance_step,
                                 std::ptrdiff_t estimate_pixel_step) {
    return {
        {source_red, source_green, source_blue, source_alpha, source_row_size, source_pixel_step},
        seed,
        region_map_row_size,
        region_map_pixel_step,
        distance,
        distance_row_stride,
        distance_step,
        {estimate_red, estimate_green, estimate_blue, estimate_alpha, estimate_row_size,
         estimate_pixel_step},
        rows,
        columns};
}

}  // namespace

template <class Channel>
HostError NearestColorPass(HostInData* in_data, ProgressRecord& progress, const Channel* source_red,
                           const Channel* source_green, const Channel* source_blue,
                           const Channel* source_alpha, const Channel* seed, uint32_t* distance,
                           Channel* estimate_red, Channel* estimate_green, Channel* estimate_blue,
                           Channel* estimate_alpha, int32_t rows, int32_t columns,
                           std::ptrdiff_t source_row_size, std::ptrdiff_t region_map_row_size,
                           std::ptrdiff_t distance_row_stride, std::ptrdiff_t estimate_row_size,
                           std::ptrdiff_t source_pixel_step, std::ptrdiff_t region_map_pixel_step,
                           std::ptrdiff_t distance_step, std::ptrdiff_t estimate_pixel_step,
                           NearestColorPassKind pass) {
    const NearestColorRows<Channel> area_rows(
        AreaOf(source_red, source_green, source_blue, source_alpha, seed, distance, estimate_red,
               estimate_green, estimate_blue, estimate_alpha, rows, columns, source_row_size,
               region_map_row_size, distance_row_stride, estimate_row_size, source_pixel_step,
               region_map_pixel_step, distance_step, estimate_pixel_step),
        pass);
    for (int32_t row = 0; row < rows; ++row) {
        if (const HostError error = ReportRowStart(in_data, progress)) return error;
        area_rows.Run(row, 0, columns);
    }
    return kHostErrorNone;
}

template <class Channel>
HostError NearestColorPassOnHostThreads(
    World* lane_world, HostInData* in_data, ProgressRecord& progress, const Channel* source_red,
    const Channel* source_green, const Channel* source_blue, const Channel* source_alpha,
    const Channel* seed, uint32_t* distance, Channel* estimate_red, Channel* estimate_green,
    Channel* estimate_blue, Channel* estimate_alpha, int32_t rows, int32_t columns,
    std::ptrdiff_t source_row_size, std::ptrdiff_t region_map_row_size,
    std::ptrdiff_t distance_row_stride, std::ptrdiff_t estimate_row_size,
    std::ptrdiff_t source_pixel_step, std::ptrdiff_t region_map_pixel_step,
    std::ptrdiff_t distance_step, std::ptrdiff_t estimate_pixel_step, NearestColorPassKind pass) {
    const NearestColorRows<Channel> area_rows(
        AreaOf(source_red, source_green, source_blue, source_alpha, seed, distance, estimate_red,
               estimate_green, estimate_blue, estimate_alpha, rows, columns, source_row_size,
               region_map_row_size, distance_row_stride, estimate_row_size, source_pixel_step,
               region_map_pixel_step, distance_step, estimate_pixel_step),
        pass);
    const NearestColorRows<Channel>* wavefront = &area_rows;
    return RunWavefrontsOnHostThreads(lane_world, in_data, progress, &wavefront, 1);
}

#define HALVEX_NEAREST_COLOR_PASS(Channel)                                                     \
    template HostError NearestColorPass<Channel>(                                              \
        HostInData*, ProgressRecord&, const Channel*, const Channel*, const Channel*,          \
        const Channel*, const Channel*, uint32_t*, Channel*, Channel*, Channel*, Channel*,     \
        int32_t, int32_t, std::ptrdiff_t, std::ptrdiff_t, std::ptrdiff_t, std::ptrdiff_t,      \
        std::ptrdiff_t, std::ptrdiff_t, std::ptrdiff_t, std::ptrdiff_t, NearestColorPassKind); \
    template HostError NearestColorPassOnHostThreads<Channel>(                                 \
        World*, HostInData*, ProgressRecord&, const Channel*, const Channel*, const Channel*,  \
        const Channel*, const Channel*, uint32_t*, Channel*, Channel*, Channel*, Channel*,     \
        int32_t, int32_t, std::ptrdiff_t, std::ptrdiff_t, std::ptrdiff_t, std::ptrdiff_t,      \
        std::ptrdiff_t, std::ptrdiff_t, std::ptrdiff_t, std::ptrdiff_t, NearestColorPassKind);
HALVEX_NEAREST_COLOR_PASS(uint8_t)
HALVEX_NEAREST_COLOR_PASS(uint16_t)
#undef HALVEX_NEAREST_COLOR_PASS

}  // namespace halvex
