// The trimap tracer on any small trimap. Its loops must give the region back under the odd/even
// rule at every pixel centre, run along pixel edges with corners only, carry their true area
// and their topmost-leftmost vertex, come in the documented order, and the ten kept per class
// must be the ten best of all.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "halvex/cli/trimap_tracer.h"
#include "mask_checks.h"

namespace {

using halvex::cli::TracedLoop;
using halvex::runtime::Vec2;

// Large enough for rings in rings, small enough that the odd/even rebuild stays quick.
constexpr int32_t kMaxSide = 40;

// Casts a ray from the point towards larger x and flips the answer at each edge it meets. For the
// unit square and the point 0.5, 0.5 only the side at x = 1 lies ahead: one flip, inside.
bool Contains(const std::vector<Vec2>& polygon, double x, double y) {
    bool inside = false;
    // j trails i by one and starts at the last vertex, so the closing edge is tested too. On an
    // empty polygon size() - 1 wraps round, but the body never runs.
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Vec2& a = polygon[i];
        const Vec2& b = polygon[j];
        // The two comparisons differ only when the edge spans y, so a horizontal edge is skipped
        // and the division never meets a zero b.y - a.y.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

void CheckLoop(const TracedLoop& loop, int32_t width, int32_t height) {
    const std::vector<Vec2>& v = loop.vertices;
    // Horizontal and vertical edges alternate round a closed loop, so there are as many of one as
    // of the other. The check stands before v.front(), which needs a vertex.
    HALVEX_FUZZ_CHECK(v.size() >= 4 && v.size() % 2 == 0,
                      "a loop along pixel edges has an even number of corners, at least four");
    double twice_area = 0.0;
    Vec2 top_left = v.front();
    for (std::size_t i = 0; i < v.size(); ++i) {
        const Vec2& p = v[i];
        // Both indices wrap, so the closing edge and the corners at the seam are held to the same
        // rules.
        const Vec2& next = v[(i + 1) % v.size()];
        const Vec2& after = v[(i + 2) % v.size()];
        HALVEX_FUZZ_CHECK(p.x == std::floor(p.x) && p.y == std::floor(p.y),
                          "a vertex off the pixel corners");
        HALVEX_FUZZ_CHECK(p.x >= 0 && p.y >= 0 && p.x <= width && p.y <= height,
                          "a vertex outside the trimap");
        // Exactly one coordinate may change: a repeated vertex fails both tests, as does a slanted
        // edge.
        const bool horizontal = p.y == next.y && p.x != next.x;
        const bool vertical = p.x == next.x && p.y != next.y;
        HALVEX_FUZZ_CHECK(horizontal || vertical, "an edge that is not a run of pixel sides");
        const bool next_horizontal = next.y == after.y;
        HALVEX_FUZZ_CHECK(horizontal != next_horizontal, "a vertex that is no corner");
        // Shoelace sum, whose sign depends on the loop's direction, hence the fabs below. The unit
        // square 0,0 1,0 1,1 0,1 adds 0 + 1 + 1 + 0 = 2, an area of 1.
        twice_area += p.x * next.y - next.x * p.y;
        if (p.y < top_left.y || (p.y == top_left.y && p.x < top_left.x)) top_left = p;
    }
    // Exact equality works because corners are whole numbers of at most 40, whose products and
    // sums floating point carries without rounding.
    HALVEX_FUZZ_CHECK(loop.area > 0 && loop.area == std::fabs(twice_area) / 2,
                      "a loop's area is not its own");
    HALVEX_FUZZ_CHECK(loop.top == top_left.y && loop.left == top_left.x,
                      "a loop's top-left vertex is not its own");
}

// Compares the ranking keys only, so loops that tie on all three may stand in for each other.
bool SameRanking(const TracedLoop& a, const TracedLoop& b) {
    return a.area == b.area && a.top == b.top && a.left == b.left;
}

void CheckTrace(const std::vector<uint8_t>& inside, int32_t width, int32_t height,
                std::size_t keep) {
    const std::vector<TracedLoop> loops = halvex::cli::TraceRegionLoops(inside, width, height);
    for (const TracedLoop& loop : loops) CheckLoop(loop, width, height);
    for (std::size_t i = 1; i < loops.size(); ++i) {
        const TracedLoop& a = loops[i - 1];
        const TracedLoop& b = loops[i];
        // The last comparison allows equality, so such ties pass in either order.
        const bool ordered =
            a.area > b.area ||
            (a.area == b.area && (a.top < b.top || (a.top == b.top && a.left <= b.left)));
        HALVEX_FUZZ_CHECK(ordered,
                          "loops out of order: largest area, then topmost, then leftmost first");
    }
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // In a 3 x 3 ring with an empty middle, the middle lies in the outer loop and in the
            // hole's, 2, so it is out; the other pixels lie in 1, so they are in. Centres end in
            // .5 and edges run on whole numbers, so no centre falls on an edge.
            int crossings = 0;
            for (const TracedLoop& loop : loops)
                crossings += Contains(loop.vertices, x + 0.5, y + 0.5) ? 1 : 0;
            const bool in = inside[static_cast<std::size_t>(y * width + x)] != 0;
            HALVEX_FUZZ_CHECK((crossings % 2 == 1) == in, "the loops do not give the region back");
        }
    }
    const std::vector<TracedLoop> kept = halvex::cli::TraceRegionLoops(inside, width, height, keep);
    HALVEX_FUZZ_CHECK(kept.size() == std::min(keep, loops.size()),
                      "kept another number of loops than asked");
    for (std::size_t i = 0; i < kept.size(); ++i) {
        HALVEX_FUZZ_CHECK(SameRanking(kept[i], loops[i]), "the kept loops are not the best of all");
    }
}

}  // namespace

// Byte 0: width, byte 1: height, byte 2: how many loops to keep, then one byte per pixel, row
// after row: 0 background, 1 unknown, 2 foreground (modulo 3; missing pixels are background).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    // The remainder is 0 .. 39, so a side is never zero: byte 39 gives 40, byte 40 gives 1.
    const int32_t width = 1 + data[0] % kMaxSide;
    const int32_t height = 1 + data[1] % kMaxSide;
    const std::size_t keep = 1 + data[2] % 12;
    std::vector<uint8_t> classes(static_cast<std::size_t>(width * height), 0);
    for (std::size_t i = 0; i < classes.size() && 3 + i < size; ++i) classes[i] = data[3 + i] % 3;

    // Classes 0, 1, 2 become 0, 0, 1 in foreground and 0, 1, 1 in not_background: unknown pixels
    // belong to the second region alone.
    std::vector<uint8_t> foreground(classes.size());
    std::vector<uint8_t> not_background(classes.size());
    for (std::size_t i = 0; i < classes.size(); ++i) {
        foreground[i] = classes[i] == 2 ? 1 : 0;
        not_background[i] = classes[i] != 0 ? 1 : 0;
    }
    CheckTrace(foreground, width, height, keep);
    CheckTrace(not_background, width, height, keep);

    const halvex::cli::TrimapMasks masks = halvex::cli::TraceTrimap(classes, width, height);
    halvex::fuzz::CheckMasks(masks.inside);
    halvex::fuzz::CheckMasks(masks.outside);
    // Traces the region again with the per-class limit and expects the masks to repeat those loops
    // corner for corner, from the same starting vertex.
    auto check_class = [&](const std::vector<halvex::runtime::Mask>& class_masks,
                           const std::vector<uint8_t>& region) {
        const std::vector<TracedLoop> best =
            halvex::cli::TraceRegionLoops(region, width, height, halvex::cli::kMaxMasksPerClass);
        HALVEX_FUZZ_CHECK(class_masks.size() == best.size(),
                          "a class has other masks than its best loops");
        for (std::size_t i = 0; i < best.size(); ++i) {
            const halvex::runtime::MaskShape& shape = class_masks[i].keys.front().shape;
            HALVEX_FUZZ_CHECK(shape.closed && class_masks[i].keys.size() == 1,
                              "a traced mask is not one closed shape");
            HALVEX_FUZZ_CHECK(shape.vertices.size() == best[i].vertices.size(),
                              "a mask is not its loop");
            for (std::size_t k = 0; k < shape.vertices.size(); ++k) {
                const halvex::runtime::MaskVertex& vertex = shape.vertices[k];
                HALVEX_FUZZ_CHECK(vertex.point.x == best[i].vertices[k].x &&
                                      vertex.point.y == best[i].vertices[k].y,
                                  "a mask is not its loop");
                HALVEX_FUZZ_CHECK(vertex.in_tangent.x == 0 && vertex.in_tangent.y == 0 &&
                                      vertex.out_tangent.x == 0 && vertex.out_tangent.y == 0,
                                  "a traced mask has curves");
            }
        }
    };
    check_class(masks.inside, foreground);
    check_class(masks.outside, not_background);
    return 0;
}
