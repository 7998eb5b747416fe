#include "extract/nearest_color_pass.h"

#include "extract/nearest_color_rows.h"
#include "passes/row_wavefronts.h"

namespace halvex {

template <class Channel>
HostError NearestColorPass(HostInData* in_data, ProgressRecord& progress,
                           const NearestColorArea<Channel>& area, NearestColorPassKind pass) {
    const NearestColorRows<Channel> area_rows(area, pass);
    for (int32_t row = 0; row < area.rows; ++row) {
        if (const HostError error = ReportRowStart(in_data, progress)) return error;
        area_rows.Run(row, 0, area.columns);
    }
    return kHostErrorNone;
}

template <class Channel>
HostError NearestColorPassOnHostThreads(World* lane_world, HostInData* in_data,
                                        ProgressRecord& progress,
                                        const NearestColorArea<Channel>& area,
                                        NearestColorPassKind pass) {
    const NearestColorRows<Channel> area_rows(area, pass);
    const NearestColorRows<Channel>* wavefront = &area_rows;
    return RunWavefrontsOnHostThreads(lane_world, in_data, progress, &wavefront, 1);
}

#define HALVEX_NEAREST_COLOR_PASS(Channel)                                                     \
    template HostError NearestColorPass<Channel>(                                              \
        HostInData*, ProgressRecord&, const NearestColorArea<Channel>&, NearestColorPassKind); \
    template HostError NearestColorPassOnHostThreads<Channel>(                                 \
        World*, HostInData*, ProgressRecord&, const NearestColorArea<Channel>&,                \
        NearestColorPassKind);
HALVEX_NEAREST_COLOR_PASS(uint8_t)
HALVEX_NEAREST_COLOR_PASS(uint16_t)
#undef HALVEX_NEAREST_COLOR_PASS

}  // namespace halvex
