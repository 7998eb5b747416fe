#include "halvex/cli/trimap_tracer.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace halvex::cli {
namespace {

// Directions in image coordinates (y grows downwards), clockwise: east, south, west, north.
constexpr int kDx[4] = {1, 0, -1, 0};
constexpr int kDy[4] = {0, 1, 0, -1};

class Region {
public:
    Region(const std::vector<uint8_t>& inside, int32_t width, int32_t height)
        : inside_(inside), width_(width), height_(height) {}

    bool In(int64_t x, int64_t y) const {
        return x >= 0 && y >= 0 && x < width_ && y < height_ &&
               inside_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] != 0;
    }

private:
    const std::vector<uint8_t>& inside_;
    int32_t width_;
    int32_t height_;
};

// We walk every boundary edge with the region on its right. The edge leaving corner (x, y) in
// direction d has the region pixel RightOf on its right and the outside pixel LeftOf on its left.
void RightOf(int64_t x, int64_t y, int d, int64_t& px, int64_t& py) {
    static constexpr int kRx[4] = {0, -1, -1, 0};
    static constexpr int kRy[4] = {0, 0, -1, -1};
    px = x + kRx[d];
    py = y + kRy[d];
}
void LeftOf(int64_t x, int64_t y, int d, int64_t& px, int64_t& py) {
    static constexpr int kLx[4] = {0, 0, -1, -1};
    static constexpr int kLy[4] = {-1, 0, 0, -1};
    px = x + kLx[d];
    py = y + kLy[d];
}

// Each boundary edge belongs to one side of one region pixel: the pixel on its right, the side
// facing direction d's left. One bit per side marks the edges already walked.
std::size_t SideBit(int d) { return std::size_t{1} << d; }

}  // namespace

// Larger area first; ties: the topmost, then leftmost, vertex first.
bool ComesBefore(const TracedLoop& a, const TracedLoop& b) {
    if (a.area != b.area) return a.area > b.area;
    if (a.top != b.top) return a.top < b.top;
    return a.left < b.left;
}

std::vector<TracedLoop> TraceRegionLoops(const std::vector<uint8_t>& inside, int32_t width, int32_t height,
                                         std::size_t keep) {
    const Region region(inside, width, height);
    std::vector<uint8_t> walked(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    auto walked_at = [&](int64_t px, int64_t py) -> uint8_t& {
        return walked[static_cast<std::size_t>(py) * static_cast<std::size_t>(width) + static_cast<std::size_t>(px)];
    };
    std::vector<TracedLoop> loops;
    std::vector<runtime::Vec2> scratch;  // the loop being walked, reused from loop to loop

    // The edge from corner (x, y) in direction d bounds pixel RightOf(x, y, d) on one side; the
    // start corner of each side of pixel (px, py), with the region on the right:
    //   top (d = east) from (px, py); right (south) from (px + 1, py);
    //   bottom (west) from (px + 1, py + 1); left (north) from (px, py + 1).
    static constexpr int kStartX[4] = {0, 1, 1, 0};
    static constexpr int kStartY[4] = {0, 0, 1, 1};

    for (int32_t py = 0; py < height; ++py) {
        for (int32_t px = 0; px < width; ++px) {
            if (!region.In(px, py)) continue;
            for (int side = 0; side < 4; ++side) {
                if (walked_at(px, py) & SideBit(side)) continue;
                // The side is a boundary edge when the pixel across it is outside.
                int64_t ox = 0, oy = 0;
                LeftOf(px + kStartX[side], py + kStartY[side], side, ox, oy);
                if (region.In(ox, oy)) continue;

                scratch.clear();
                int64_t x = px + kStartX[side];
                int64_t y = py + kStartY[side];
                int d = side;
                double twice_area = 0.0;
                for (;;) {
                    int64_t rx = 0, ry = 0;
                    RightOf(x, y, d, rx, ry);
                    walked_at(rx, ry) |= static_cast<uint8_t>(SideBit(d));
                    const int64_t nx = x + kDx[d];
                    const int64_t ny = y + kDy[d];
                    twice_area += static_cast<double>(x * ny - nx * y);
                    // Ahead of the edge's end: keep the region on the right. Where the region
                    // continues only diagonally, turn right, so that pixels touching at a
                    // corner lie on different loops (4-connected regions).
                    int64_t ahead_rx = 0, ahead_ry = 0, ahead_lx = 0, ahead_ly = 0;
                    RightOf(nx, ny, d, ahead_rx, ahead_ry);
                    LeftOf(nx, ny, d, ahead_lx, ahead_ly);
                    int next = d;
                    if (!region.In(ahead_rx, ahead_ry)) {
                        next = (d + 1) % 4;
                    } else if (region.In(ahead_lx, ahead_ly)) {
                        next = (d + 3) % 4;
                    }
                    x = nx;
                    y = ny;
                    if (next != d) scratch.push_back({static_cast<double>(x), static_cast<double>(y)});
                    d = next;
                    int64_t sx = 0, sy = 0;
                    RightOf(x, y, d, sx, sy);
                    if (walked_at(sx, sy) & SideBit(d)) break;  // back at the first edge
                }
                TracedLoop loop;
                loop.area = std::abs(twice_area) / 2.0;
                loop.top = static_cast<int32_t>(scratch.front().y);
                loop.left = static_cast<int32_t>(scratch.front().x);
                for (const runtime::Vec2& v : scratch) {
                    const auto vy = static_cast<int32_t>(v.y);
                    const auto vx = static_cast<int32_t>(v.x);
                    if (vy < loop.top || (vy == loop.top && vx < loop.left)) {
                        loop.top = vy;
                        loop.left = vx;
                    }
                }
                // Kept in order as they come, so that a noisy trimap with millions of loops
                // never holds more than the few it keeps.
                if (keep == 0 || (loops.size() == keep && !ComesBefore(loop, loops.back()))) continue;
                loop.vertices = scratch;
                loops.insert(std::upper_bound(loops.begin(), loops.end(), loop, ComesBefore), std::move(loop));
                if (loops.size() > keep) loops.pop_back();
            }
        }
    }
    return loops;
}

TrimapMasks TraceTrimap(const std::vector<uint8_t>& classes, int32_t width, int32_t height) {
    auto masks_of = [&](uint8_t at_least, const char* prefix) {
        std::vector<uint8_t> inside(classes.size());
        for (std::size_t i = 0; i < classes.size(); ++i) inside[i] = classes[i] >= at_least ? 1 : 0;
        const std::vector<TracedLoop> loops = TraceRegionLoops(inside, width, height, kMaxMasksPerClass);
        std::vector<runtime::Mask> masks;
        for (std::size_t i = 0; i < loops.size(); ++i) {
            runtime::MaskShape shape;
            shape.closed = true;
            for (const runtime::Vec2& v : loops[i].vertices) shape.vertices.push_back({v, {}, {}});
            runtime::Mask mask;
            mask.name = std::string(prefix) + " " + std::to_string(i + 1);
            mask.keys.push_back({0.0, std::move(shape)});
            masks.push_back(std::move(mask));
        }
        return masks;
    };
    return {masks_of(2, "trimap inside"), masks_of(1, "trimap outside")};
}

}  // namespace halvex::cli
