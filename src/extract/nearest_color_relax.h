// The relaxation of one run of a sweep row, written once for every layout the sweeps meet: the
// pass that addresses each channel on its own and the render's pair of estimates, whose pixels
// are whole and whose distances are 16 or 32 bits wide.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/step_bytes.h"

namespace halvex {

struct SweepNeighbour {
    int32_t dx;
    int32_t dy;
    bool diagonal;
};

// The order decides ties: the first neighbour with the smallest candidate wins, and only a
// strictly smaller candidate replaces the pixel's own distance. Both sweeps look at both
// horizontal neighbours, so a seed just to the right is found by the forward sweep already.
inline constexpr std::array<SweepNeighbour, 5> kForwardNeighbours{
    {{-1, -1, true}, {0, -1, false}, {1, -1, true}, {-1, 0, false}, {1, 0, false}}};
inline constexpr std::array<SweepNeighbour, 5> kBackwardNeighbours{
    {{-1, 0, false}, {1, 0, false}, {-1, 1, true}, {0, 1, false}, {1, 1, true}}};

inline constexpr uint32_t kStraightStepCost = 10;

// The distances of one row: cells of any unsigned width, `step` cells apart, rows
// `row_stride` cells apart.
template <class Cell>
struct DistanceRow {
    Cell* cells;
    std::ptrdiff_t step;
    std::ptrdiff_t row_stride;
};

// Colours kept as four channel values anywhere in a pixel: offsets in bytes.
template <class Channel>
struct ChannelColours {
    Channel* red;
    Channel* green;
    Channel* blue;
    Channel* alpha;
    std::ptrdiff_t pixel_step;  // channel values
    std::ptrdiff_t row_size;    // bytes

    std::ptrdiff_t Offset(int32_t dx, int32_t dy) const {
        return dx * pixel_step * static_cast<std::ptrdiff_t>(sizeof(Channel)) + dy * row_size;
    }
    void Take(int32_t x, std::ptrdiff_t offset) const {
        const std::ptrdiff_t e = x * pixel_step;
        Channel* r = red + e;
        Channel* g = green + e;
        Channel* b = blue + e;
        Channel* a = alpha + e;
        *r = *StepBytes(r, offset);
        *g = *StepBytes(g, offset);
        *b = *StepBytes(b, offset);
        *a = *StepBytes(a, offset);
    }
};

// Colours kept as whole pixels of a world, moved at once.
template <class P>
struct PixelColours {
    P* row;
    std::ptrdiff_t row_size;  // bytes

    std::ptrdiff_t Offset(int32_t dx, int32_t dy) const {
        return dx * static_cast<std::ptrdiff_t>(sizeof(P)) + dy * row_size;
    }
    void Take(int32_t x, std::ptrdiff_t offset) const {
        P* to = row + x;
        *to = *StepBytes(to, offset);
    }
};

// Relaxes `count` pixels of a row in the sweep's order, starting at column x: each pixel takes
// the distance and colour of the first neighbour whose distance plus the step cost is strictly
// below its own. Every read sees the current contents, the pixels just relaxed included.
//
// The neighbours are laid out afresh for every run: with the steps and costs in view the
// compiler folds the costs, the diagonal's square root included, into the loop. The pixel just
// relaxed is the next one's horizontal neighbour; its distance is kept at hand rather than
// read back from memory. A pixel that no neighbour improves is not written at all: most of the
// backward sweep's pixels keep what the forward sweep left, and memory that is only read need
// not be written back.
template <bool kForward, class Cell, class Colours>
void RelaxRun(const DistanceRow<Cell>& distance, const Colours& colours, int32_t x, int32_t count) {
    // A row with no columns reads no neighbour either.
    if (count <= 0) return;
    struct Neighbour {
        std::ptrdiff_t cell;
        std::ptrdiff_t colour;
        uint32_t cost;
    };
    constexpr std::size_t kJustRelaxed = kForward ? 3 : 1;
    constexpr int32_t kDirection = kForward ? 1 : -1;
    const auto diagonal_cost = static_cast<uint32_t>(std::sqrt(2.0) * 10.0);
    const auto& steps = kForward ? kForwardNeighbours : kBackwardNeighbours;
    static_assert(steps[kJustRelaxed].dx == -kDirection && steps[kJustRelaxed].dy == 0);

    const Colours local_colours = colours;
    Cell* const cells = distance.cells;
    const std::ptrdiff_t step = distance.step;
    std::array<Neighbour, 5> neighbours{};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        neighbours[i] = {steps[i].dx * step + steps[i].dy * distance.row_stride,
                         local_colours.Offset(steps[i].dx, steps[i].dy),
                         steps[i].diagonal ? diagonal_cost : kStraightStepCost};
    }
    uint32_t just_relaxed = cells[(x - kDirection) * step];
    for (int32_t i = 0; i < count; ++i, x += kDirection) {
        Cell* cell = cells + x * step;
        const uint32_t own = *cell;
        if (own == 0) {
            // A seed: every candidate is a step cost at least, so it keeps what it has.
            just_relaxed = 0;
            continue;
        }
        uint32_t best = own;
        std::ptrdiff_t winner = 0;  // 0 is the pixel itself
        for (std::size_t n = 0; n < neighbours.size(); ++n) {
            const uint32_t neighbour = n == kJustRelaxed ? just_relaxed : cell[neighbours[n].cell];
            const uint32_t candidate = neighbour + neighbours[n].cost;
            if (candidate < best) {
                best = candidate;
                winner = neighbours[n].colour;
            }
        }
        just_relaxed = best;
        if (best != own) {
            *cell = static_cast<Cell>(best);
            local_colours.Take(x, winner);
        }
    }
}

}  // namespace halvex
