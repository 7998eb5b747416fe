#include "extract/smoothed_alpha.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "common/pixel_traits.h"
#include "common/row_iteration.h"
#include "common/step_bytes.h"
#include "extract/alpha_pixel.h"
#include "extract/extract_alpha.h"
#include "host/world_access.h"
#include "passes/kernel_means.h"
#include "passes/kernel_pass.h"
#include "passes/row_bands.h"
#include "passes/row_block.h"

namespace halvex {
namespace {

// Rows of a band at most, and bands at the least: a band's block in flight stays in a core's
// caches, the rows blurred along the row twice where two bands meet (2r of each band) stay a
// small share of all, and there are enough bands for a host to spread them over its threads.
constexpr int32_t kMostBandRows = 32;
constexpr int32_t kLeastBands = 32;
// A band's two rings at most. The rings of whole rows at 4K with the smoothing's radius of 3
// (430 KiB) stay in a core's second-level cache, and a block walks rows long enough for the
// processor to fetch them ahead; where the bands' rings have to come from host memory of their
// own, they are kept as small as a block of the blur's own.
constexpr int64_t kMostRingBytes = 512 * 1024;
constexpr int64_t kMostRingBytesOfTheirOwn = 64 * 1024;
// Up to this many columns that no uncertain pixel needs, between two runs that are needed, are
// blurred along the row with them: one call where the uncertain pixels thin out.
constexpr int64_t kJoinedGap = 8;
// The smoothing's passes: two for each estimate.
constexpr int32_t kSmoothingIncrements = 4;

RowBands PlanBands(int32_t rows) {
    RowBands bands;
    bands.rows = std::max(rows, 0);
    bands.band_rows = std::clamp(bands.rows / kLeastBands, 1, kMostBandRows);
    bands.count = bands.rows / bands.band_rows;
    return bands;
}

// Each band's slot holds, for each column of a block, the ring rows of both estimates blurred
// along the row and the last uncertain row met in that column. Blocks split the row evenly.
struct BandSlots {
    int64_t block_columns = 1;
    int64_t ring_rows = 1;  // 2r + 1, or fewer where the image has fewer rows
    int64_t bytes = 0;      // of one slot, whole cache lines
};

template <class P>
BandSlots PlanSlots(int32_t width, int32_t height, int32_t radius, int64_t most_ring_bytes,
                    int64_t most_columns) {
    BandSlots slots;
    slots.ring_rows = std::clamp<int64_t>(2 * int64_t{radius} + 1, 1, std::max(height, 1));
    const int64_t ring_bytes = 2 * slots.ring_rows * static_cast<int64_t>(sizeof(P));
    const int64_t columns = std::max<int64_t>(width, 1);
    const int64_t widest =
        std::min({std::max<int64_t>(most_ring_bytes / ring_bytes, 1), most_columns, columns});
    const int64_t blocks = (columns + widest - 1) / widest;
    slots.block_columns = (columns + blocks - 1) / blocks;
    const int64_t column_bytes = ring_bytes + static_cast<int64_t>(sizeof(int32_t));
    slots.bytes = (slots.block_columns * column_bytes + 63) / 64 * 64;
    return slots;
}

template <class P>
struct SmoothedAlphaRecord {
    FeatherRecord along_rows;  // the estimates' horizontal pass
    AlphaRowRecord<P> rows;    // the region map's and the estimates' rows, the output's columns
    RowBands bands;
    BandSlots slots;
    unsigned char* slot_memory = nullptr;
    World source;
    World output;
};

// One block of columns of one band: rows blurred along the row from the first the band needs,
// each output row written once the rows below it that its window reaches are blurred.
template <class P>
class BandBlock {
public:
    BandBlock(const SmoothedAlphaRecord<P>& record, unsigned char* slot, int64_t begin, int64_t end)
        : record_(record),
          r_(record.along_rows.radius),
          rows_(record.bands.rows),
          begin_(begin),
          columns_(end - begin) {
        const BandSlots& slots = record.slots;
        foreground_ring_ = reinterpret_cast<P*>(slot);
        background_ring_ = foreground_ring_ + slots.ring_rows * slots.block_columns;
        last_uncertain_ =
            reinterpret_cast<int32_t*>(background_ring_ + slots.ring_rows * slots.block_columns);
    }

    void Run(int32_t top, int32_t end) {
        std::fill_n(last_uncertain_, columns_, std::numeric_limits<int32_t>::min());
        first_blurred_ = std::max<int64_t>(0, int64_t{top} - r_);
        const int64_t blurred_end = std::min<int64_t>(rows_, int64_t{end} + r_);
        int64_t next_marked = top;
        int64_t next_written = top;
        for (int64_t y = first_blurred_; y < blurred_end; ++y) {
            for (; next_marked < end && next_marked <= y + r_; ++next_marked) Mark(next_marked);
            BlurAlongRow(y);
            for (; next_written < end && std::min(next_written + r_, rows_ - 1) <= y;
                 ++next_written) {
                Write(next_written);
            }
        }
    }

private:
    template <class Pixel>
    static Pixel* Row(Pixel* first, std::ptrdiff_t row_size, int64_t y) {
        return StepBytes(first, static_cast<std::ptrdiff_t>(y) * row_size);
    }
    const P* Marks(int64_t y) const {
        return Row(record_.rows.region_map, record_.rows.region_map_row_size, y) + begin_;
    }
    // The ring row that holds row y of an estimate blurred along the row.
    P* Ring(P* ring, int64_t y) const {
        return ring + (y - first_blurred_) % record_.slots.ring_rows * record_.slots.block_columns;
    }

    // Row y's uncertain pixels become the last met in their columns.
    void Mark(int64_t y) {
        const P* marks = Marks(y);
        for (int64_t k = 0; k < columns_; ++k) {
            if (!IsCertain(marks[k])) last_uncertain_[k] = static_cast<int32_t>(y);
        }
    }

    // Both estimates along row y, at the columns with an uncertain pixel of the band within r
    // rows of y: every row after y that a window down the columns could reach is marked.
    void BlurAlongRow(int64_t y) {
        const int64_t nearest = y - r_;
        const auto needed = [&](int64_t k) { return last_uncertain_[k] >= nearest; };
        int64_t k = 0;
        while (k < columns_) {
            if (!needed(k)) {
                ++k;
                continue;
            }
            int64_t last_needed = k;
            int64_t next = k + 1;
            for (; next < columns_ && next - last_needed <= kJoinedGap; ++next) {
                if (needed(next)) last_needed = next;
            }
            const ColumnSpan columns{begin_ + k, begin_ + last_needed + 1};
            const AlphaRowRecord<P>& rows = record_.rows;
            BlurColumnsAlongRow<P, KernelChannels::kAll>(
                record_.along_rows, static_cast<int32_t>(y),
                Row(rows.foreground, rows.foreground_row_size, y), columns,
                Ring(foreground_ring_, y) + k);
            BlurColumnsAlongRow<P, KernelChannels::kAll>(
                record_.along_rows, static_cast<int32_t>(y),
                Row(rows.background, rows.background_row_size, y), columns,
                Ring(background_ring_, y) + k);
            k = next;
        }
    }

    // Output row y: certain pixels from the source alone, each run of uncertain ones from both
    // estimates blurred down the columns first.
    void Write(int64_t y) {
        const P* marks = Marks(y);
        const P* source = PixelRow<P>(record_.source, y) + begin_;
        P* output = PixelRow<P>(record_.output, y) + begin_;
        const uint32_t* kernel = record_.along_rows.kernel;
        std::array<P, kBlockColumns> smoothed_foreground;
        std::array<P, kBlockColumns> smoothed_background;
        ExtractAlongRow(marks, source, output, columns_, [&](int64_t first, int64_t end) {
            for (int64_t begin = first; begin < end; begin += kBlockColumns) {
                const int64_t n = std::min(kBlockColumns, end - begin);
                using kernel_means::WriteMeansDownColumns;
                WriteMeansDownColumns<P, KernelChannels::kAll>(
                    kernel, r_, y, rows_,
                    [&](int64_t row) { return Ring(foreground_ring_, row) + begin; },
                    smoothed_foreground.data(), n);
                WriteMeansDownColumns<P, KernelChannels::kAll>(
                    kernel, r_, y, rows_,
                    [&](int64_t row) { return Ring(background_ring_, row) + begin; },
                    smoothed_background.data(), n);
                ExtractUncertainPixels(source + begin, smoothed_foreground.data(),
                                       smoothed_background.data(), output + begin, n);
            }
        });
    }

    const SmoothedAlphaRecord<P>& record_;
    int64_t r_;
    int64_t rows_;
    int64_t begin_;
    int64_t columns_;
    int64_t first_blurred_ = 0;
    P* foreground_ring_;
    P* background_ring_;
    int32_t* last_uncertain_;
};

template <class P>
HostError SmoothedAlphaBand(const SmoothedAlphaRecord<P>& record, int32_t, int32_t band, const P*,
                            P*) {
    unsigned char* slot = record.slot_memory + band * record.slots.bytes;
    const int64_t width = record.rows.column_end;
    for (int64_t begin = 0; begin < width; begin += record.slots.block_columns) {
        BandBlock<P> block(record, slot, begin,
                           std::min(begin + record.slots.block_columns, width));
        block.Run(record.bands.Top(band), record.bands.End(band));
    }
    return kHostErrorNone;
}

}  // namespace

HostError SmoothAndExtractAlpha(HostInData* in_data, ProgressRecord& progress, World* source,
                                World* output, World* region_map, World* foreground_estimate,
                                World* background_estimate, double radius, uint32_t* free_cells) {
    return WithPixelType(*output, [&](auto pixel) -> HostError {
        using P = decltype(pixel);
        const int32_t r = KernelRadius(in_data, radius);
        SmoothedAlphaRecord<P> record;
        record.bands = PlanBands(output->height);
        // The bands' rings whole rows wide in the free cells where all of them fit, else a
        // block of columns wide in the kernel's memory.
        const auto cell_bytes = static_cast<uint64_t>(std::max(output->width, 0)) *
                                static_cast<uint64_t>(record.bands.rows) * sizeof(uint32_t);
        record.slots = PlanSlots<P>(output->width, output->height, r, kMostRingBytes,
                                    std::numeric_limits<int64_t>::max());
        const auto slots_in = [&](const BandSlots& slots) {
            return static_cast<uint64_t>(record.bands.count) * static_cast<uint64_t>(slots.bytes);
        };
        uint64_t own_bytes = 0;
        if (free_cells == nullptr || slots_in(record.slots) > cell_bytes) {
            record.slots = PlanSlots<P>(output->width, output->height, r, kMostRingBytesOfTheirOwn,
                                        kBlockColumns);
            own_bytes = slots_in(record.slots);
        }
        KernelMemory kernel;
        if (!TakeKernelMemory(in_data, r, own_bytes, kernel)) return kHostErrorOutOfMemory;
        record.slot_memory =
            own_bytes > 0 ? kernel.extra : reinterpret_cast<unsigned char*>(free_cells);
        record.source = *source;
        record.output = *output;

        HostError error = RequestKernel(in_data, radius, kernel);
        if (error == kHostErrorNone) {
            error = AddressAlphaRows(in_data, *output, region_map, foreground_estimate,
                                     background_estimate, record.rows);
        }
        if (error == kHostErrorNone) {
            record.along_rows = {r, output->width, record.rows.foreground_row_size, kernel.weights,
                                 output->width};
            error = IterateRows<&SmoothedAlphaBand<P>>(in_data, progress, source, record, output,
                                                       RowStarts{0, 0, record.bands.count});
        }
        progress.base += kSmoothingIncrements * progress.increment;
        return GiveBackKernelMemory(in_data, kernel, error);
    });
}

}  // namespace halvex
