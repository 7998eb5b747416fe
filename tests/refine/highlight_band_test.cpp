// The highlight band through the host runtime: the disc's edge, the radius-1 band, and a path
// along the layer's edge.
#include "refine/highlight_band.h"

#include <gtest/gtest.h>

#include <vector>

#include "halvex/runtime/call_records.h"
#include "halvex/runtime/host.h"
#include "support/borrowed_service.h"

namespace halvex {
namespace {

using runtime::CallRecords;
using runtime::Depth;
using runtime::Host;
using runtime::OwnedWorld;
using runtime::PolygonMask;

class BandCall {
public:
    explicit BandCall(Host& host) : call_(host, {}), query_(call_), data_(call_) {}

    HostError Band(World* map, int32_t path_id, int32_t radius) {
        return PaintHighlightBand(&call_.in, progress_, map, query_.get(), data_.get(), path_id,
                                  radius);
    }
    HostError Disc(World* map, int32_t x, int32_t y, int32_t radius) {
        return StampHighlightDisc(&call_.in, progress_, map, x, y, radius);
    }

private:
    CallRecords call_;
    test::Borrowed<PathQueryService> query_;
    test::Borrowed<PathDataService> data_;
    ProgressRecord progress_{0, 1, 1};
};

// Every pixel certain foreground, blue 77, which the band must keep.
template <class P>
void FillForeground(OwnedWorld& map) {
    for (int32_t y = 0; y < map.height(); ++y) {
        for (int32_t x = 0; x < map.width(); ++x) map.At<P>(x, y) = P{0, 255, 255, 77};
    }
}

// Checks every pixel against the expected band: marked pixels are alpha full, red and green 0,
// the others as FillForeground left them; blue is 77 everywhere.
template <class P, class InBand>
void ExpectBand(const OwnedWorld& map, int32_t full, InBand in_band) {
    for (int32_t y = 0; y < map.height(); ++y) {
        for (int32_t x = 0; x < map.width(); ++x) {
            const P p = map.At<P>(x, y);
            const bool marked = in_band(x, y);
            EXPECT_EQ(p.alpha, marked ? full : 0) << x << ", " << y;
            EXPECT_EQ(p.red, marked ? 0 : 255) << x << ", " << y;
            EXPECT_EQ(p.green, marked ? 0 : 255) << x << ", " << y;
            EXPECT_EQ(p.blue, 77) << x << ", " << y;
        }
    }
}

TEST(HighlightDisc, MarksOnlyPixelsStrictlyCloserThanTheRadius) {
    Host host;
    BandCall call(host);
    OwnedWorld map = host.MakeWorld(20, 20, Depth::k16);
    FillForeground<Pixel16>(map);
    ASSERT_EQ(call.Disc(map.get(), 10, 10, 3), kHostErrorNone);
    // (13, 10), (10, 7) ... lie exactly 3 away and stay unmarked; (12, 12) is 8 < 9 away.
    ExpectBand<Pixel16>(map, 32767, [](int32_t x, int32_t y) {
        return (x - 10) * (x - 10) + (y - 10) * (y - 10) < 9;
    });
    EXPECT_EQ(map.At<Pixel16>(12, 12).alpha, 32767);
    EXPECT_EQ(map.At<Pixel16>(13, 10).alpha, 0);
}

TEST(HighlightBand, RadiusOneMarksOnlyTheStampedCentres) {
    // Centres every 1/3 pixel from (2.5, 3.5) up to, not including, the end point (8.5, 3.5)
    // truncate to (2, 3) .. (8, 3).
    Host host;
    host.SetMasks({PolygonMask("line", {{2.5, 3.5}, {8.5, 3.5}}, false)});
    BandCall call(host);
    OwnedWorld map = host.MakeWorld(12, 8, Depth::k8);
    FillForeground<Pixel8>(map);
    ASSERT_EQ(call.Band(map.get(), 1, 1), kHostErrorNone);
    ExpectBand<Pixel8>(map, 255, [](int32_t x, int32_t y) { return y == 3 && x >= 2 && x <= 8; });
}

TEST(HighlightBand, PathAlongTheLayerEdgeStaysWithinTheMap) {
    // The outline of the whole 16 x 12 layer, radius 3: the centres run along rows 0 and 12
    // and columns 0 and 16, half of them outside the map, so only the inside half of the band
    // exists: rows 0..2 and 10..11, columns 0..2 and 14..15.
    for (const Depth depth : {Depth::k8, Depth::k16}) {
        Host host;
        host.SetMasks({PolygonMask("frame", {{0, 0}, {16, 0}, {16, 12}, {0, 12}})});
        BandCall call(host);
        OwnedWorld map = host.MakeWorld(16, 12, depth);
        const int64_t pixel_bytes = runtime::PixelBytes(depth);
        ASSERT_GT(map.world().row_bytes, 16 * pixel_bytes) << "rows need padding to watch";
        const auto in_band = [](int32_t x, int32_t y) {
            return x <= 2 || x >= 14 || y <= 2 || y >= 10;
        };
        if (depth == Depth::k8) {
            FillForeground<Pixel8>(map);
            ASSERT_EQ(call.Band(map.get(), 1, 3), kHostErrorNone);
            ExpectBand<Pixel8>(map, 255, in_band);
        } else {
            FillForeground<Pixel16>(map);
            ASSERT_EQ(call.Band(map.get(), 1, 3), kHostErrorNone);
            ExpectBand<Pixel16>(map, 32767, in_band);
        }
        // The host's padding past each row's last pixel starts zeroed and must stay so.
        for (int32_t y = 0; y < map.height(); ++y) {
            const auto* row = reinterpret_cast<const uint8_t*>(map.Row<Pixel8>(y));
            for (int64_t i = 16 * pixel_bytes; i < map.world().row_bytes; ++i) {
                ASSERT_EQ(row[i], 0) << "row " << y << " byte " << i;
            }
        }
    }
}

}  // namespace
}  // namespace halvex
