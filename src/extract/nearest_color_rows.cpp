#include "extract/nearest_color_rows.h"

#include <array>
#include <cmath>

namespace halvex {
namespace {

struct NeighbourStep {
    int32_t dx;
    int32_t dy;
    bool diagonal;
};

// The order decides ties: the first neighbour with the smallest candidate wins, and only a
// strictly smaller candidate replaces the pixel's own distance. Both sweeps look at both
// horizontal neighbours, so a seed just to the right is found by the forward sweep already.
constexpr std::array<NeighbourStep, 5> kForwardNeighbours{
    {{-1, -1, true}, {0, -1, false}, {1, -1, true}, {-1, 0, false}, {1, 0, false}}};
constexpr std::array<NeighbourStep, 5> kBackwardNeighbours{
    {{-1, 0, false}, {1, 0, false}, {-1, 1, true}, {0, 1, false}, {1, 1, true}}};

}  // namespace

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

// All reads see the current contents: the pixels relaxed before this one in the sweep hold
// their new distance and colour, the others what the previous pass left.
//
// The neighbours are laid out afresh for every run: it costs a few multiplications, and with
// the steps and costs in view the compiler folds the costs, the diagonal's square root
// included, into the loop, which then runs about 15 % faster than with a table kept from the
// start of the pass. What else the loop needs is copied into locals too: an 8-bit estimate is
// written through byte pointers, which may alias anything, so members would be read again
// after every pixel.
template <class Channel>
template <bool kForward>
void NearestColorRows<Channel>::Relax(int32_t row, int32_t begin, int32_t end) const {
    const auto diagonal_cost = static_cast<uint32_t>(std::sqrt(2.0) * 10.0);
    const auto& steps = kForward ? kForwardNeighbours : kBackwardNeighbours;
    const std::ptrdiff_t pixel_bytes =
        area_.estimate.pixel_step * static_cast<std::ptrdiff_t>(sizeof(Channel));
    std::array<NeighbourOffset, 5> neighbours{};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        neighbours[i] = {
            steps[i].dx * area_.distance_step + steps[i].dy * area_.distance_row_stride,
            steps[i].dx * pixel_bytes + steps[i].dy * area_.estimate.row_size,
            steps[i].diagonal ? diagonal_cost : kStraightStepCost};
    }
    const int32_t columns = area_.columns;
    const std::ptrdiff_t distance_step = area_.distance_step;
    const int32_t y = kForward ? row : area_.rows - 1 - row;
    const ChannelPlanes<Channel> line = area_.estimate.Row(y);
    uint32_t* distance_row =
        area_.distance + static_cast<std::ptrdiff_t>(y) * area_.distance_row_stride;
    for (int32_t column = begin; column < end; ++column) {
        const int32_t x = kForward ? column : columns - 1 - column;
        uint32_t* cell = distance_row + x * distance_step;
        uint32_t best = *cell;
        std::ptrdiff_t winner = 0;  // 0 is the pixel itself: it keeps its colour
        for (const NeighbourOffset& n : neighbours) {
            const uint32_t candidate = cell[n.distance] + n.cost;
            if (candidate < best) {
                best = candidate;
                winner = n.estimate_bytes;
            }
        }
        *cell = best;
        if (winner != 0) {
            const std::ptrdiff_t e = x * line.pixel_step;
            Channel* red = line.red + e;
            Channel* green = line.green + e;
            Channel* blue = line.blue + e;
            Channel* alpha = line.alpha + e;
            *red = *StepBytes(red, winner);
            *green = *StepBytes(green, winner);
            *blue = *StepBytes(blue, winner);
            *alpha = *StepBytes(alpha, winner);
        }
    }
}

template class NearestColorRows<uint8_t>;
template class NearestColorRows<uint16_t>;

}  // namespace halvex
