#include "render/matte_scan.h"

#include <atomic>

#include "common/pixel_traits.h"

namespace halvex {
namespace {

// Scans for the mark only while its flag is clear: once every flag is set, later rows cost
// three loads. The load is relaxed: a stale clear flag only costs one needless scan.
template <class P, class Channel>
void FindMark(uint8_t& found, const P* row, int32_t row_length, Channel P::*channel) {
    std::atomic_ref<uint8_t> flag(found);
    if (flag.load(std::memory_order_relaxed) != 0) return;
    for (int32_t i = 0; i < row_length; ++i) {
        if (row[i].*channel == PixelTraits<P>::kFull) {
            flag.exchange(1, std::memory_order_relaxed);
            return;
        }
    }
}

}  // namespace

template <class P>
HostError ScanClasses(ClassScanRecord& record, int32_t, int32_t, const P*, P* row) {
    FindMark(record.uncertain_found, row, record.row_length, &P::alpha);
    FindMark(record.foreground_found, row, record.row_length, &P::red);
    FindMark(record.background_found, row, record.row_length, &P::green);
    return kHostErrorNone;
}

template HostError ScanClasses<Pixel8>(ClassScanRecord&, int32_t, int32_t, const Pixel8*, Pixel8*);
template HostError ScanClasses<Pixel16>(ClassScanRecord&, int32_t, int32_t, const Pixel16*,
                                        Pixel16*);

}  // namespace halvex
