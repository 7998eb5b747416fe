#include "extract/nearest_color_rows.h"

#include "extract/nearest_color_relax.h"

namespace halvex {

template <class Channel>
NearestColorRows<Channel>::NearestColorRows(const NearestColorArea<Channel>& area,
                                            NearestColorPassKind pass)
    : area_(area), pass_(pass) {}

template <class Channel>
void NearestColorRows<Channel>::Run(int32_t row, int32_t begin, int32_t end) const {
    switch (pass_) {
        case NearestColorPassKind::kInitialise:
            Initialise(row, begin, end);
            return;
        case NearestColorPassKind::kForwardSweep:
            Relax<true>(row, begin, end);
            return;
        case NearestColorPassKind::kBackwardSweep:
            Relax<false>(row, begin, end);
            return;
    }
}

template <class Channel>
void NearestColorRows<Channel>::Initialise(int32_t y, int32_t begin, int32_t end) const {
    const ChannelPlanes<const Channel> from = area_.source.Row(y);
    const ChannelPlanes<Channel> to = area_.estimate.Row(y);
    const std::ptrdiff_t seed_step = area_.seed_step;
    const std::ptrdiff_t distance_step = area_.distance_step;
    const Channel* seed_row =
        StepBytes(area_.seed, static_cast<std::ptrdiff_t>(y) * area_.seed_row_size);
    uint32_t* distance_row =
        area_.distance + static_cast<std::ptrdiff_t>(y) * area_.distance_row_stride;
    for (int32_t x = begin; x < end; ++x) {
        const std::ptrdiff_t s = x * from.pixel_step;
        const std::ptrdiff_t e = x * to.pixel_step;
        to.red[e] = from.red[s];
        to.green[e] = from.green[s];
        to.blue[e] = from.blue[s];
        to.alpha[e] = from.alpha[s];
        distance_row[x * distance_step] =
            seed_row[x * seed_step] != 0 ? kSeedDistance : kUnreachedDistance;
    }
}

// What an 8-bit estimate's loop needs is copied into locals by RelaxRun: it is written through
// byte pointers, which may alias anything, so members would be read again after every pixel.
template <class Channel>
template <bool kForward>
void NearestColorRows<Channel>::Relax(int32_t row, int32_t begin, int32_t end) const {
    const int32_t y = kForward ? row : area_.rows - 1 - row;
    const ChannelPlanes<Channel> line = area_.estimate.Row(y);
    const DistanceRow<uint32_t> distance{
        area_.distance + static_cast<std::ptrdiff_t>(y) * area_.distance_row_stride,
        area_.distance_step, area_.distance_row_stride};
    const ChannelColours<Channel> colours{line.red,   line.green,      line.blue,
                                          line.alpha, line.pixel_step, line.row_size};
    RelaxRun<kForward>(distance, colours, kForward ? begin : area_.columns - 1 - begin,
                       end - begin);
}

template class NearestColorRows<uint8_t>;
template class NearestColorRows<uint16_t>;

}  // namespace halvex
