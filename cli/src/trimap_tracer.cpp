#include "halvex/cli/trimap_tracer.h"

#include <algorithm>
#include <cstdio>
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
               inside_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                       static_cast<std::size_t>(x)] != 0;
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

// Background pixels that no path through background and unknown pixels leads out of the image
// from: they lie inside the foreground. The paths run between pixels that touch at a side or a
// corner, since the foreground's loops keep pixels that touch only at a corner apart.
std::size_t EnclosedBackground(const std::vector<uint8_t>& classes, int32_t width, int32_t height) {
    if (classes.empty() || width < 1 || height < 1) return 0;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    std::vector<uint8_t> reached(classes.size(), 0);
    std::vector<std::size_t> todo;
    auto reach = [&](std::size_t x, std::size_t y) {
        const std::size_t p = y * w + x;
        if (reached[p] || classes[p] == 2) return;
        reached[p] = 1;
        todo.push_back(p);
    };
    for (std::size_t x = 0; x < w; ++x) {
        reach(x, 0);
        reach(x, h - 1);
    }
    for (std::size_t y = 0; y < h; ++y) {
        reach(0, y);
        reach(w - 1, y);
    }
    while (!todo.empty()) {
        const std::size_t p = todo.back();
        todo.pop_back();
        const std::size_t x = p % w;
        const std::size_t y = p / w;
        for (std::size_t ny = y > 0 ? y - 1 : 0; ny <= std::min(y + 1, h - 1); ++ny) {
            for (std::size_t nx = x > 0 ? x - 1 : 0; nx <= std::min(x + 1, w - 1); ++nx)
                reach(nx, ny);
        }
    }
    std::size_t enclosed = 0;
    for (std::size_t p = 0; p < classes.size(); ++p) enclosed += classes[p] == 0 && !reached[p];
    return enclosed;
}

}  // namespace

// Larger area first; ties: the topmost, then leftmost, vertex first.
bool ComesBefore(const TracedLoop& a, const TracedLoop& b) {
    if (a.area != b.area) return a.area > b.area;
    if (a.top != b.top) return a.top < b.top;
    return a.left < b.left;
}

std::vector<TracedLoop> TraceRegionLoops(const std::vector<uint8_t>& inside, int32_t width,
                                         int32_t height, std::size_t keep, std::size_t* found) {
    if (found != nullptr) *found = 0;
    const Region region(inside, width, height);
    std::vector<uint8_t> walked(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                0);
    auto walked_at = [&](int64_t px, int64_t py) -> uint8_t& {
        return walked[static_cast<std::size_t>(py) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(px)];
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
                    if (next != d)
                        scratch.push_back({static_cast<double>(x), static_cast<double>(y)});
                    d = next;
                    int64_t sx = 0, sy = 0;
                    RightOf(x, y, d, sx, sy);
                    if (walked_at(sx, sy) & SideBit(d)) break;  // back at the first edge
                }
                if (found != nullptr) ++*found;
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
                if (keep == 0 || (loops.size() == keep && !ComesBefore(loop, loops.back())))
                    continue;
                loop.vertices = scratch;
                loops.insert(std::upper_bound(loops.begin(), loops.end(), loop, ComesBefore),
                             std::move(loop));
                if (loops.size() > keep) loops.pop_back();
            }
        }
    }
    return loops;
}

TrimapMasks TraceTrimap(const std::vector<uint8_t>& classes, int32_t width, int32_t height) {
    TrimapMasks result;
    auto masks_of = [&](uint8_t at_least, const char* prefix, std::size_t& found) {
        std::vector<uint8_t> inside(classes.size());
        for (std::size_t i = 0; i < classes.size(); ++i) inside[i] = classes[i] >= at_least ? 1 : 0;
        const std::vector<TracedLoop> loops =
            TraceRegionLoops(inside, width, height, kMaxMasksPerClass, &found);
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
    result.inside = masks_of(2, "trimap inside", result.inside_loops);
    result.outside = masks_of(1, "trimap outside", result.outside_loops);
    for (const uint8_t c : classes) {
        result.background_pixels += c == 0;
        result.foreground_pixels += c == 2;
    }
    result.enclosed_background_pixels = EnclosedBackground(classes, width, height);
    return result;
}

std::vector<std::string> TrimapNotes(const TrimapMasks& masks, const std::string& label, double low,
                                     double high) {
    auto level = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.4g", v);
        return std::string(text);
    };
    std::vector<std::string> notes;
    if (masks.background_pixels == 0) {
        notes.push_back(label + ": no pixel is background (" + level(low) +
                        " or below), so nothing is certain background (see --trimap-levels)");
    }
    if (masks.foreground_pixels == 0) {
        notes.push_back(label + ": no pixel is foreground (" + level(high) +
                        " or above), so nothing is certain foreground (see --trimap-levels)");
    }
    auto dropped = [&](std::size_t loops, const char* region) {
        if (loops <= kMaxMasksPerClass) return;
        notes.push_back(label + ": the " + region + " has " + std::to_string(loops) +
                        " boundary loops; the " + std::to_string(kMaxMasksPerClass) +
                        " largest are kept, " + std::to_string(loops - kMaxMasksPerClass) +
                        " dropped");
    };
    dropped(masks.inside_loops, "foreground");
    dropped(masks.outside_loops, "non-background (foreground and unknown)");
    if (masks.enclosed_background_pixels > 0) {
        notes.push_back(label + ": " + std::to_string(masks.enclosed_background_pixels) +
                        " background pixels lie inside the foreground; they come out uncertain, "
                        "not background");
    }
    return notes;
}

}  // namespace halvex::cli
