#include "mask_raster.h"

#include <cairo.h>
#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "host/world_access.h"
#include "host_state.h"
#include "path_geometry.h"
#include "row_split.h"

namespace halvex::runtime::detail {
namespace {

// How finely coverage is sampled. cairo's A8 coverage has 255 steps, and where an edge starts,
// ends or runs nearly level within a row its rasteriser samples only 15 sub-rows, so a shallow
// edge's coverage can be off by up to about 6 % of full. For 8-bit worlds one drawing at the
// world's own resolution is what cairo's antialiasing gives, at the least cost. A 16-bit alpha
// promises much finer steps (one A8 step alone spans 128 of its levels), so for 16-bit worlds
// we draw at four times the resolution in each direction and sum each pixel's 16 samples:
// 4080 steps, 60 sub-rows, and about 1 % of full at worst on shallow edges. Integer corners
// stay on sample boundaries at any scale, so axis-aligned polygons with integer vertices still
// give exactly 0 or full coverage.
//
// cairo also turns curves into lines no further than a tolerance from the curve; its default of
// 0.1 pixel would move a curved edge's coverage by many steps, so each depth asks for less.
template <class P>
struct CoverageSampling;

template <>
struct CoverageSampling<Pixel8> {
    static constexpr int32_t kScale = 1;                   // samples per pixel side
    static constexpr double kFlatteningTolerance = 0.005;  // layer pixels
};

template <>
struct CoverageSampling<Pixel16> {
    static constexpr int32_t kScale = 4;
    static constexpr double kFlatteningTolerance = 0.001;
};

constexpr uint32_t kSampleFull = 255;  // an A8 sample that is fully covered

// The world is drawn in bands of whole rows, each on a scratch surface of its own thread, so
// that bands run in parallel and the surfaces stay small whatever the world's height. Every band
// starts on a whole pixel row, and where cairo's fixed point places the shape exactly it
// rasterises a band's rows exactly as it would within a taller surface, so bands of any height
// fit together as one drawing. A band spans the full width where cairo allows it: where its
// rasteriser clips an edge at a surface's left or right side, the coverage of the whole sample
// row can move by a step, which would show as a faint seam. Only worlds wider than one surface
// (32767 samples a side) are split into columns as well.
constexpr int32_t kMaxSurfaceSide = 32767;

// Bands are at most this many samples high: each band draws the whole shape again, so lower
// bands cost more drawing for the same coverage.
constexpr int32_t kBandSamplesHigh = 256;

// The one band height of shapes that cairo cannot place exactly, as it has always been, so that
// they keep their bytes too.
constexpr int32_t kLooseShapeBandSamplesHigh = 64;

// The surfaces of all threads together stay within a quarter of the world's own memory (or
// 1 MiB, for small worlds), so that a render's memory does not grow with the host's cores:
// where the host has that many threads, bands are lower, down to one pixel row.
int64_t ScratchBudgetBytes(const World& world) {
    return std::max<int64_t>(world.row_bytes * world.height / 4, int64_t{1} << 20);
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

HostError ToHostError(cairo_status_t status) {
    if (status == CAIRO_STATUS_SUCCESS) return kHostErrorNone;
    if (status == CAIRO_STATUS_NO_MEMORY) return kHostErrorOutOfMemory;
    return kHostErrorBadCallbackParameter;
}

// Layer pixels to the samples of one tile. The tile's origin is whole and the scale a power of
// two, so a point keeps its exact position within its pixel in every tile.
struct SampleFrame {
    double origin_x;
    double origin_y;
    double scale;

    double X(const Vec2& p) const { return (p.x - origin_x) * scale; }
    double Y(const Vec2& p) const { return (p.y - origin_y) * scale; }
};

void AppendShape(cairo_t* context, const MaskShape& shape, const SampleFrame& frame) {
    if (shape.vertices.empty()) return;
    const Vec2& start = shape.vertices.front().point;
    cairo_move_to(context, frame.X(start), frame.Y(start));
    const int32_t segments = SegmentCount(shape);
    for (int32_t k = 0; k < segments; ++k) {
        const SegmentCubic cubic = SegmentControlPoints(shape, k);
        const auto& c = cubic.control;
        if (cubic.straight) {
            cairo_line_to(context, frame.X(c[3]), frame.Y(c[3]));
        } else {
            cairo_curve_to(context, frame.X(c[1]), frame.Y(c[1]), frame.X(c[2]), frame.Y(c[2]),
                           frame.X(c[3]), frame.Y(c[3]));
        }
    }
    cairo_close_path(context);
}

// The scale x scale samples of one pixel, the first at samples. Inside and outside a shape a
// pixel's samples are all full or all empty, so the two are told apart before any are summed.
template <int32_t kScale>
struct PixelSamples;

template <>
struct PixelSamples<1> {
    uint8_t sample;

    PixelSamples(const uint8_t* samples, std::ptrdiff_t) : sample(*samples) {}
    bool None() const { return sample == 0; }
    bool Full() const { return sample == kSampleFull; }
    uint32_t Sum() const { return sample; }
};

template <>
struct PixelSamples<4> {
    uint32_t rows[4];

    PixelSamples(const uint8_t* samples, std::ptrdiff_t stride) {
        for (int32_t sy = 0; sy < 4; ++sy) std::memcpy(&rows[sy], samples + sy * stride, 4);
    }
    bool None() const { return (rows[0] | rows[1] | rows[2] | rows[3]) == 0; }
    bool Full() const { return (rows[0] & rows[1] & rows[2] & rows[3]) == 0xFFFFFFFFu; }
    // Four samples at a time, two per 16-bit lane: this runs on every pixel of a shape's edges.
    uint32_t Sum() const {
        uint32_t lanes = 0;
        for (const uint32_t four : rows)
            lanes += (four & 0x00FF00FFu) + ((four >> 8) & 0x00FF00FFu);
        return (lanes & 0xFFFFu) + (lanes >> 16);
    }
};

// The box that a shape's control points span. Each segment lies within the hull of its own
// control points, and cairo's lines join points on the curve, so no sample more than a pixel
// outside the box is covered at all: tiles that far away need no drawing.
class ShapeReach {
public:
    explicit ShapeReach(const MaskShape& shape) {
        if (shape.vertices.empty()) return;
        Add(shape.vertices.front().point);
        const int32_t segments = SegmentCount(shape);
        for (int32_t k = 0; k < segments; ++k) {
            for (const Vec2& p : SegmentControlPoints(shape, k).control) Add(p);
        }
    }

    // A shape with a coordinate that is not a number has no box to speak of: it misses nothing,
    // and cairo draws it as it may.
    bool Misses(const HostRect& tile) const {
        return !has_nan_ && (tile.bottom + 1.0 <= top_ || tile.top - 1.0 >= bottom_ ||
                             tile.right + 1.0 <= left_ || tile.left - 1.0 >= right_);
    }

    // The columns of tile that the shape can cover, by the same pixel of margin as Misses, for
    // a tile it does not miss. A side is narrowed only where the shape stays more than a pixel
    // inside the tile's own side there, so that the drawing is never clipped at a side where the
    // tile's drawing would not be.
    HostRect Columns(const HostRect& tile) const {
        HostRect columns = tile;
        if (has_nan_) return columns;
        if (left_ - 1.0 > tile.left) {
            columns.left = static_cast<int32_t>(std::floor(left_ - 1.0));
        }
        if (right_ + 1.0 < tile.right) {
            columns.right = static_cast<int32_t>(std::ceil(right_ + 1.0));
        }
        return columns;
    }

    // Whether cairo's fixed point places every point exactly, at scale samples a pixel, in any
    // band of world. It holds 2^23 samples either way; we ask for far less, so that no sum or
    // product on the way to the rasteriser comes near its limits.
    bool PlacedExactly(const World& world, int32_t scale) const {
        constexpr double kExactSamples = 1 << 20;
        const double extent = std::max(world.width, world.height);
        return !has_nan_ && (magnitude_ + extent) * scale < kExactSamples;
    }

private:
    void Add(const Vec2& p) {
        has_nan_ = has_nan_ || std::isnan(p.x) || std::isnan(p.y);
        magnitude_ = std::max({magnitude_, std::abs(p.x), std::abs(p.y)});
        left_ = std::min(left_, p.x);
        top_ = std::min(top_, p.y);
        right_ = std::max(right_, p.x);
        bottom_ = std::max(bottom_, p.y);
    }

    bool has_nan_ = false;
    double magnitude_ = 0.0;  // the largest coordinate either way
    double left_ = std::numeric_limits<double>::infinity();
    double top_ = std::numeric_limits<double>::infinity();
    double right_ = -std::numeric_limits<double>::infinity();
    double bottom_ = -std::numeric_limits<double>::infinity();
};

// Draws the world band after band, the bands spread over the host's threads, and multiplies
// each band's coverage into the world's alpha. Each thread draws on a scratch surface of its own,
// cleared between its bands.
template <class P>
class TileMasker {
public:
    static constexpr int32_t kScale = CoverageSampling<P>::kScale;
    static constexpr int32_t kTileWidth = kMaxSurfaceSide / kScale;
    // Pixels whose samples span 16 bytes of each sample row.
    static constexpr int32_t kGroupPixels = 16 / kScale;

    // The samples of kGroupPixels pixels side by side, as 64-bit words.
    struct GroupSamples {
        uint64_t any = 0;             // the words ORed
        uint64_t all = ~uint64_t{0};  // the words ANDed

        GroupSamples(const uint8_t* samples, std::ptrdiff_t stride) {
            for (int32_t sy = 0; sy < kScale; ++sy) {
                for (int32_t half = 0; half < 2; ++half) {
                    uint64_t word;
                    std::memcpy(&word, samples + sy * stride + half * 8, 8);
                    any |= word;
                    all &= word;
                }
            }
        }
        bool None() const { return any == 0; }
        bool Full() const { return all == ~uint64_t{0}; }
    };

    TileMasker(const MaskShape& shape, World& world, int32_t threads)
        : shape_(shape), reach_(shape), world_(world), band_rows_(BandRows(threads)) {}

    HostError Run(HostState& state) {
        if (world_.width == 0 || world_.height == 0) return kHostErrorNone;
        const auto bands =
            static_cast<int32_t>((int64_t{world_.height} + band_rows_ - 1) / band_rows_);
        tbb::enumerable_thread_specific<SurfacePtr> surfaces;
        auto band = [&](int32_t index) -> HostError {
            const int32_t top = index * band_rows_;
            for (int32_t left = 0; left < world_.width; left += kTileWidth) {
                const HostRect tile{left, top, std::min(left + kTileWidth, world_.width),
                                    std::min(top + band_rows_, world_.height)};
                if (reach_.Misses(tile)) {
                    ClearAlpha(tile);
                    continue;
                }
                // Columns the shape cannot reach are cleared without drawing them. Where the
                // shape comes near the tile's right side the drawing starts at the tile's left
                // side, so that cairo clips it at the same place as ever; where both sides are
                // out of the shape's reach, it starts a pixel left of the shape, and moved by
                // whole pixels cairo covers every sample as it would have.
                HostRect drawn = reach_.Columns(tile);
                if (drawn.right == tile.right) drawn.left = tile.left;
                ClearAlpha({tile.left, tile.top, drawn.left, tile.bottom});
                ClearAlpha({drawn.right, tile.top, tile.right, tile.bottom});
                SurfacePtr& surface = surfaces.local();
                if (surface == nullptr) surface = MakeSurface();
                if (HostError error = Draw(surface.get(), drawn)) return error;
                Multiply(surface.get(), drawn);
            }
            return kHostErrorNone;
        };
        // A mask promises its whole drawing, so a cancel of the host lets it finish.
        return ForEachRow(state, 0, bands, int64_t{world_.width} * band_rows_, OnCancel::kFinish,
                          RowTask(band));
    }

private:
    // Pixel rows per band: kBandSamplesHigh samples, fewer where one surface for each of the
    // host's threads would outgrow the scratch budget. Bands of any height fit together only
    // where cairo places the shape exactly; a shape beyond that (and any host can be given one)
    // is drawn in bands of one height on every host, so that it gives the same bytes on all.
    int32_t BandRows(int32_t threads) const {
        if (!reach_.PlacedExactly(world_, kScale)) return kLooseShapeBandSamplesHigh / kScale;
        const int64_t surface_row_bytes = int64_t{std::min(world_.width, kTileWidth)} * kScale;
        const int64_t affordable =
            ScratchBudgetBytes(world_) /
            (std::max(threads, 1) * std::max<int64_t>(surface_row_bytes, 1) * kScale);
        return static_cast<int32_t>(std::clamp<int64_t>(affordable, 1, kBandSamplesHigh / kScale));
    }

    SurfacePtr MakeSurface() const {
        const int32_t width = std::min(world_.width, kTileWidth);
        const int32_t height = std::min(world_.height, band_rows_);
        return SurfacePtr(
            cairo_image_surface_create(CAIRO_FORMAT_A8, width * kScale, height * kScale));
    }

    HostError Draw(cairo_surface_t* surface, const HostRect& tile) const {
        if (HostError error = ToHostError(cairo_surface_status(surface))) return error;
        cairo_surface_flush(surface);
        // Only the samples that Multiply reads: the shape lies within the tile's columns, and
        // cairo draws nothing outside the shape.
        uint8_t* samples = cairo_image_surface_get_data(surface);
        const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
        const auto used_bytes = static_cast<std::size_t>(tile.right - tile.left) * kScale;
        const int32_t used_rows = (tile.bottom - tile.top) * kScale;
        for (int32_t row = 0; row < used_rows; ++row) {
            std::memset(samples + static_cast<std::size_t>(row) * stride, 0, used_bytes);
        }
        cairo_surface_mark_dirty(surface);
        ContextPtr context(cairo_create(surface));
        cairo_set_fill_rule(context.get(), CAIRO_FILL_RULE_WINDING);
        cairo_set_tolerance(context.get(), CoverageSampling<P>::kFlatteningTolerance * kScale);
        AppendShape(context.get(), shape_,
                    {static_cast<double>(tile.left), static_cast<double>(tile.top), kScale});
        cairo_fill(context.get());
        const HostError error = ToHostError(cairo_status(context.get()));
        cairo_surface_flush(surface);
        return error;
    }

    void Multiply(cairo_surface_t* surface, const HostRect& tile) const {
        constexpr uint32_t kCoverageFull = kSampleFull * kScale * kScale;
        const uint8_t* samples = cairo_image_surface_get_data(surface);
        const auto stride = static_cast<std::ptrdiff_t>(cairo_image_surface_get_stride(surface));
        const int32_t width = tile.right - tile.left;
        for (int32_t y = tile.top; y < tile.bottom; ++y) {
            const uint8_t* samples_of_row =
                samples + static_cast<std::ptrdiff_t>(y - tile.top) * kScale * stride;
            P* pixel = PixelRow<P>(world_, y) + tile.left;
            int32_t x = 0;
            while (x < width) {
                // Most of a row lies wholly inside or outside the shape: a group of pixels whose
                // samples are all empty or all full is told at once.
                if (x + kGroupPixels <= width) {
                    const GroupSamples group(samples_of_row + x * kScale, stride);
                    if (group.None()) {
                        for (int32_t i = 0; i < kGroupPixels; ++i) pixel[x + i].alpha = 0;
                        x += kGroupPixels;
                        continue;
                    }
                    if (group.Full()) {
                        x += kGroupPixels;
                        continue;
                    }
                }
                const int32_t group_end = std::min(x + kGroupPixels, width);
                for (; x < group_end; ++x) {
                    const PixelSamples<kScale> pixel_samples(samples_of_row + x * kScale, stride);
                    // The two ends of the rounding below, without it: full coverage gives alpha
                    // back exactly, none gives 0.
                    if (pixel_samples.None()) {
                        pixel[x].alpha = 0;
                        continue;
                    }
                    if (pixel_samples.Full()) continue;
                    const uint32_t alpha = pixel[x].alpha;
                    pixel[x].alpha = static_cast<decltype(pixel[x].alpha)>(
                        (alpha * pixel_samples.Sum() + kCoverageFull / 2) / kCoverageFull);
                }
            }
        }
    }

    // What Multiply gives where no sample is covered.
    void ClearAlpha(const HostRect& tile) const {
        for (int32_t y = tile.top; y < tile.bottom; ++y) {
            P* pixel = PixelRow<P>(world_, y);
            for (int32_t x = tile.left; x < tile.right; ++x) pixel[x].alpha = 0;
        }
    }

    const MaskShape& shape_;
    const ShapeReach reach_;
    World& world_;
    const int32_t band_rows_;
};

}  // namespace

HostError MultiplyCoverage(HostState& state, const MaskShape& shape, World& world) {
    if (!shape.closed) return kHostErrorBadCallbackParameter;
    if (IsDeep(world)) {
        if (!HasUsablePixels<Pixel16>(world)) return kHostErrorBadCallbackParameter;
        return TileMasker<Pixel16>(shape, world, state.threads).Run(state);
    }
    if (!HasUsablePixels<Pixel8>(world)) return kHostErrorBadCallbackParameter;
    return TileMasker<Pixel8>(shape, world, state.threads).Run(state);
}

}  // namespace halvex::runtime::detail
