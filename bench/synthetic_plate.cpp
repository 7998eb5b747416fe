#include "synthetic_plate.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace halvex::bench {
namespace {

using runtime::Depth;
using runtime::Mask;
using runtime::MaskKey;
using runtime::MaskShape;
using runtime::MaskVertex;
using runtime::OwnedWorld;
using runtime::Vec2;

// Where the disc sits, as fractions of the plate's height, so that both sizes frame the same
// picture.
constexpr double kDiscRadius = 0.30;
constexpr double kInsideRadius = 0.75;   // of the disc's radius
constexpr double kOutsideRadius = 1.30;  // of the disc's radius
// How many pixels the disc's edge takes to go from background to disc: a soft edge, as
// real footage has, so that the uncertain band holds mixed pixels and not a hard step.
constexpr double kEdgeWidth = 3.0;
constexpr double kNoiseAmplitude = 0.01;  // of full scale, each way

struct Rgb {
    double red, green, blue;
};

// A deterministic hash of the pixel position in [-1, 1], so that the noise is the same on
// every run and the benchmarks compare like with like.
double Noise(uint32_t x, uint32_t y, uint32_t channel) {
    uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ channel * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return static_cast<double>(h) / 2147483647.5 - 1.0;
}

Rgb Background(double u, double v) {
    return {0.10 + 0.30 * u, 0.30 + 0.20 * v, 0.60 + 0.10 * (u + v)};
}

Rgb Disc(double u, double v) { return {0.85 - 0.10 * v, 0.25 + 0.10 * u, 0.15}; }

template <class P>
void Paint(OwnedWorld& plate, double full, double opaque) {
    using Channel = decltype(P::red);
    const int32_t width = plate.width();
    const int32_t height = plate.height();
    const double cx = width / 2.0;
    const double cy = height / 2.0;
    const double radius = kDiscRadius * height;
    auto level = [full](double value) {
        return static_cast<Channel>(std::lround(std::clamp(value, 0.0, 1.0) * full));
    };
    for (int32_t y = 0; y < height; ++y) {
        P* row = plate.Row<P>(y);
        const double v = static_cast<double>(y) / height;
        for (int32_t x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width;
            const double dx = x + 0.5 - cx;
            const double dy = y + 0.5 - cy;
            const double d = std::sqrt(dx * dx + dy * dy);
            const double coverage = std::clamp((radius - d) / kEdgeWidth + 0.5, 0.0, 1.0);
            const Rgb back = Background(u, v);
            const Rgb disc = Disc(u, v);
            auto mix = [&](double b, double f, uint32_t channel) {
                const double n = kNoiseAmplitude *
                                 Noise(static_cast<uint32_t>(x), static_cast<uint32_t>(y), channel);
                return level(b + (f - b) * coverage + n);
            };
            row[x].alpha = static_cast<Channel>(opaque);
            row[x].red = mix(back.red, disc.red, 0);
            row[x].green = mix(back.green, disc.green, 1);
            row[x].blue = mix(back.blue, disc.blue, 2);
        }
    }
}

// A circle as four Bezier vertices, running clockwise on the screen (y down).
Mask CircleMask(std::string name, Vec2 centre, double radius) {
    // The tangent length that makes a quarter cubic hug the circle.
    constexpr double kKappa = 0.5522847498307936;
    MaskShape shape;
    shape.closed = true;
    for (int32_t quarter = 0; quarter < 4; ++quarter) {
        const double angle = quarter * std::numbers::pi / 2.0;
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        const Vec2 tangent{-s * kKappa * radius, c * kKappa * radius};
        shape.vertices.push_back(
            {{centre.x + radius * c, centre.y + radius * s}, {-tangent.x, -tangent.y}, tangent});
    }
    return Mask{std::move(name), {MaskKey{0.0, std::move(shape)}}};
}

// An open arc as a polyline of corners, from one angle to another (degrees).
Mask ArcMask(std::string name, Vec2 centre, double radius, double from, double to) {
    constexpr int32_t kCorners = 12;
    std::vector<Vec2> points;
    for (int32_t i = 0; i <= kCorners; ++i) {
        const double angle = (from + (to - from) * i / kCorners) * std::numbers::pi / 180.0;
        points.push_back(
            {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)});
    }
    return runtime::PolygonMask(std::move(name), points, /*closed=*/false);
}

}  // namespace

std::string FrameFormat::Name() const {
    std::string size = width == k4KWidth && height == k4KHeight ? "4K"
                       : width == kHdWidth && height == kHdHeight
                           ? "HD"
                           : std::to_string(width) + "x" + std::to_string(height);
    return size + (depth == Depth::k16 ? " 16-bit" : " 8-bit");
}

int64_t FrameFormat::PixelBytes() const {
    return int64_t{width} * height * runtime::PixelBytes(depth);
}

std::vector<FrameFormat> BenchFormats() {
    return {{kHdWidth, kHdHeight, Depth::k8},
            {kHdWidth, kHdHeight, Depth::k16},
            {k4KWidth, k4KHeight, Depth::k8},
            {k4KWidth, k4KHeight, Depth::k16}};
}

OwnedWorld MakePlate(runtime::Host& host, const FrameFormat& format) {
    OwnedWorld plate = host.MakeWorld(format.width, format.height, format.depth);
    if (format.depth == Depth::k16) {
        Paint<Pixel16>(plate, 32768.0, 32768.0);
    } else {
        Paint<Pixel8>(plate, 255.0, 255.0);
    }
    return plate;
}

std::vector<Mask> PlateMasks(int32_t width, int32_t height) {
    const Vec2 centre{width / 2.0, height / 2.0};
    const double radius = kDiscRadius * height;
    return {CircleMask("inside", centre, kInsideRadius * radius),
            CircleMask("outside", centre, kOutsideRadius * radius),
            ArcMask("foreground stroke", centre, radius, 200.0, 250.0),
            ArcMask("background stroke", centre, 1.15 * radius, 20.0, 70.0)};
}

}  // namespace halvex::bench
