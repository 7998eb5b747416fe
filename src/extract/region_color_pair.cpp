#include "extract/region_color_pair.h"

#include <algorithm>
#include <cstddef>

#include "common/pixel_traits.h"
#include "extract/nearest_color_relax.h"
#include "extract/region_colors.h"
#include "host/world_access.h"
#include "passes/row_wavefronts.h"

namespace halvex {
namespace {

// The sweeps leave the outermost two rows and columns on each side alone (region_colors.h).
constexpr int32_t kInset = 2;

// A half cell no seed has reached. Its candidates, computed in 32 bits, are never below any
// half cell, as those of the full cells' 1073741803 are never below any full cell; reached
// distances stay below it (DistancesFitHalfCells).
constexpr uint16_t kUnreachedHalf = 0xFFFF;

// The rows of one estimate for the wavefront: every row initialised and, in the inset, swept
// forward, top to bottom; then the inset rows swept backward. Rows and columns of the backward
// sweep are counted in its own order: its row 0 is the bottom inset row, its column 0 the
// rightmost inset column. The distances are 16-bit cells of their own plane.
template <class P>
class EstimateRows {
public:
    using Channel = typename PixelTraits<P>::Channel;

    EstimateRows(const World& source, const World& region_map, int32_t channel,
                 const World& estimate, uint16_t* distances)
        : source_(source),
          region_map_(region_map),
          channel_(channel),
          estimate_(estimate),
          distances_(distances),
          width_(source.width),
          height_(source.height) {}

    WavefrontShape Shape() const {
        WavefrontShape shape;
        shape.first_rows = height_;
        shape.first_columns = width_;
        shape.second_rows = std::max(height_ - 2 * kInset, 0);
        shape.second_columns = std::max(width_ - 2 * kInset, 0);
        // An initialisation's report for every row, a forward sweep's for the inset rows.
        shape.reports = {1, 1, kInset, height_ - kInset};
        return shape;
    }

    // Both sweeps read the row before them up to one column ahead of the pixel they relax.
    // The first pass initialises each row one column ahead of its sweep, since a pixel's right
    // neighbour is read as initialised: a run that ends at `end` has initialised `end` too, so
    // the row after it, running to one column short of this row, sees only final pixels.
    void Run(int32_t row, int32_t begin, int32_t end) const {
        if (row >= height_) {
            Relax<false>(height_ - 1 - kInset - (row - height_), width_ - 1 - kInset - begin,
                         end - begin);
            return;
        }
        Initialise(row, begin == 0 ? 0 : begin + 1, std::min(end + 1, width_));
        const int32_t first = std::max(begin, kInset);
        const int32_t last = std::min(end, width_ - kInset);
        if (row >= kInset && row < height_ - kInset && last > first) {
            Relax<true>(row, first, last - first);
        }
    }

private:
    uint16_t* DistancesOf(int32_t y) const {
        return distances_ + static_cast<std::ptrdiff_t>(y) * width_;
    }

    void Initialise(int32_t y, int32_t begin, int32_t end) const {
        const P* from = PixelRow<P>(source_, y);
        const P* marks = PixelRow<P>(region_map_, y);
        P* to = PixelRow<P>(estimate_, y);
        uint16_t* distances = DistancesOf(y);
        for (int32_t x = begin; x < end; ++x) {
            to[x] = from[x];
            const auto* channels = reinterpret_cast<const Channel*>(marks + x);
            distances[x] = channels[channel_] != 0 ? uint16_t{0} : kUnreachedHalf;
        }
    }

    template <bool kForward>
    void Relax(int32_t y, int32_t x, int32_t count) const {
        const DistanceRow<uint16_t> distance{DistancesOf(y), 1, width_};
        const PixelColours<P> colours{PixelRow<P>(estimate_, y),
                                      static_cast<std::ptrdiff_t>(estimate_.row_bytes)};
        RelaxRun<kForward>(distance, colours, x, count);
    }

    const World source_;
    const World region_map_;
    const int32_t channel_;
    const World estimate_;
    uint16_t* const distances_;
    const int32_t width_;
    const int32_t height_;
};

}  // namespace

bool DistancesFitHalfCells(int32_t width, int32_t height) {
    const int64_t longer = std::max(width, height);
    const int64_t shorter = std::min(width, height);
    const int64_t farthest = 10 * (longer - 1) + 4 * (shorter - 1) + 10;
    return farthest < kUnreachedHalf;
}

template <class P>
HostError EstimateRegionColorPair(HostInData* in_data, ProgressRecord& progress, World* source,
                                  World* region_map, World* foreground, World* background,
                                  uint32_t* distance_buffer) {
    const int32_t width = source->width;
    const int32_t height = source->height;
    if (!DistancesFitHalfCells(width, height)) {
        HostError error =
            EstimateRegionColors<P>(in_data, progress, source, region_map, kForegroundMarkChannel,
                                    foreground, distance_buffer);
        if (error == kHostErrorNone) {
            error = EstimateRegionColors<P>(in_data, progress, source, region_map,
                                            kBackgroundMarkChannel, background, distance_buffer);
        }
        return error;
    }
    // The buffer's width × height 32-bit cells hold two planes of 16-bit cells, one for each
    // estimate, so that the two never share a cache line.
    auto* foreground_distances = reinterpret_cast<uint16_t*>(distance_buffer);
    uint16_t* background_distances =
        foreground_distances + static_cast<std::ptrdiff_t>(width) * height;
    const EstimateRows<P> foreground_rows(*source, *region_map, kForegroundMarkChannel, *foreground,
                                          foreground_distances);
    const EstimateRows<P> background_rows(*source, *region_map, kBackgroundMarkChannel, *background,
                                          background_distances);
    const EstimateRows<P>* rows[] = {&foreground_rows, &background_rows};
    return RunWavefrontsOnHostThreads(foreground, in_data, progress, rows, 2);
}

template HostError EstimateRegionColorPair<Pixel8>(HostInData*, ProgressRecord&, World*, World*,
                                                   World*, World*, uint32_t*);
template HostError EstimateRegionColorPair<Pixel16>(HostInData*, ProgressRecord&, World*, World*,
                                                    World*, World*, uint32_t*);

}  // namespace halvex
