// Cleanup strokes through the host runtime: the dab's footprint and values, the walk along a
// path's segments, determinism across threads, and every failure of a host operation.
#include "refine/cleanup_stroke.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "halvex/runtime/call_records.h"
#include "halvex/runtime/faults.h"
#include "halvex/runtime/host.h"
#include "support/borrowed_service.h"
#include "support/fault_sweep.h"
#include "support/pixels.h"

namespace halvex {
namespace {

using runtime::CallRecords;
using runtime::Depth;
using runtime::Host;
using runtime::Operation;
using runtime::OwnedWorld;
using runtime::PolygonMask;
using test::PixelBytesOf;

// A value chosen for the injected failures, so that a test can tell the failure it caused from
// success and from an interruption.
constexpr HostError kFault = 1234;

// One call's records with the two path services borrowed for its length.
class StrokeCall {
public:
    // The members are built in the order they are declared: the call's records first, since both
    // borrowed services are made from them, and torn down in reverse, so the services end before
    // the records do. Keep call_ declared above them.
    explicit StrokeCall(Host& host) : call_(host, {}), query_(call_), data_(call_) {}

    HostInData* in() { return &call_.in; }

    HostError Stroke(World* output, World* input, bool foreground, int32_t path_id, double radius,
                     double pressure) {
        return PaintCleanupStroke(&call_.in, progress_, output, input, query_.get(), data_.get(),
                                  foreground, path_id, radius, pressure);
    }

    HostError Dab(World* output, int32_t x, int32_t y, double radius, double pressure,
                  bool foreground, uint32_t& state) {
        // The random state goes in and comes back out through the reference, so a test can chain
        // dabs as a stroke would or compare the state left after a single one.
        return StampCleanupDab(&call_.in, progress_, output, x, y, radius, pressure, foreground,
                               state);
    }

private:
    CallRecords call_;
    test::Borrowed<PathQueryService> query_;
    test::Borrowed<PathDataService> data_;
    ProgressRecord progress_{0, 1, 1};
};

// P has to match the world's depth, Pixel8 for k8 and Pixel16 for k16, because At reads the memory
// as whatever type it is given.
template <class P>
void FillWorld(OwnedWorld& world, P value) {
    for (int32_t y = 0; y < world.height(); ++y) {
        for (int32_t x = 0; x < world.width(); ++x) world.At<P>(x, y) = value;
    }
}

uint32_t StepsFrom(uint32_t state, int64_t steps) {
    // The product wraps at 32 bits before the remainder is taken, and that is part of the
    // sequence. From 1 the states run 16807, 282475249, 1622647863; 64-bit arithmetic would give
    // 1622650073 for the third, so widening the product changes every later number.
    for (int64_t i = 0; i < steps; ++i) state = (state * 16807u) % 2147483647u;
    return state;
}

struct Rect {
    int32_t left, top, right, bottom;  // exclusive right and bottom
    // Half-open on both axes, so right - left and bottom - top are the sizes with nothing added,
    // which the step count in the next test relies on.
    bool Holds(int32_t x, int32_t y) const {
        return x >= left && x < right && y >= top && y < bottom;
    }
};

TEST(CleanupDab, BackgroundDabLowersExactlyItsSquareFootprint) {
    struct Case {
        int32_t x, y;
        Rect footprint;
    };
    const Case cases[] = {
        {10, 10, {6, 7, 13, 13}},  // R = 3: columns trunc(6.5) .. trunc(13.5), rows 7 .. 13
        {0, 0, {0, 0, 3, 3}},      // the first row is 0 although cy - R is negative
    };
    Host host;
    for (const Case& c : cases) {
        OwnedWorld output = host.MakeWorld(32, 32, Depth::k8);
        // Alpha 1 everywhere: even where the Gaussian weight is negligible, truncation toward
        // zero takes the level down.
        FillWorld(output, Pixel8{1, 5, 6, 7});
        // A new state for each case, so the count of steps below is that of one dab alone.
        StrokeCall call(host);
        uint32_t state = kStrokeRandomSeed;
        ASSERT_EQ(call.Dab(output.get(), c.x, c.y, 2.0, 0.5, false, state), kHostErrorNone);
        for (int32_t y = 0; y < 32; ++y) {
            for (int32_t x = 0; x < 32; ++x) {
                const Pixel8 p = output.At<Pixel8>(x, y);
                EXPECT_EQ(p.alpha, c.footprint.Holds(x, y) ? 0 : 1) << x << ", " << y;
                // A background dab works on alpha only; the colour has to come through untouched
                // inside the footprint as well as outside it.
                EXPECT_EQ(p.red, 5);
            }
        }
        const Rect& f = c.footprint;
        // One random number is drawn for each pixel of the footprint after clipping: 7 columns by
        // 6 rows make 42 steps for the first case, 3 by 3 make 9 for the second. Pixels cut off by
        // the layer's edge draw none.
        EXPECT_EQ(state,
                  StepsFrom(kStrokeRandomSeed, int64_t{f.right - f.left} * (f.bottom - f.top)));
    }
}

// The jitter of a foreground dab only raises the value, by a factor from 1 to just under 1.02, so
// at the centre, where the Gaussian is 1, full pressure reaches or passes the full value and is
// clamped to it. The second dab goes on from the first one's state, which makes no difference to
// that result. New worlds are relied on to start with alpha 0.
TEST(CleanupDab, FullPressureOnAlphaZeroReachesFullAtTheCentre) {
    Host host;
    StrokeCall call(host);
    OwnedWorld deep = host.MakeWorld(21, 21, Depth::k16);
    OwnedWorld shallow = host.MakeWorld(21, 21, Depth::k8);
    uint32_t state = kStrokeRandomSeed;
    ASSERT_EQ(call.Dab(deep.get(), 10, 10, 4.0, 1.0, true, state), kHostErrorNone);
    ASSERT_EQ(call.Dab(shallow.get(), 10, 10, 4.0, 1.0, true, state), kHostErrorNone);
    EXPECT_EQ(deep.At<Pixel16>(10, 10).alpha, 32767);
    EXPECT_EQ(shallow.At<Pixel8>(10, 10).alpha, 255);
}

TEST(CleanupDab, FollowsTheGaussianWithAtMostTwoPercentJitter) {
    Host host;
    StrokeCall call(host);
    OwnedWorld output = host.MakeWorld(24, 24, Depth::k16);
    const double radius = 4.0;
    const double amplitude = 0.5 * 32767.0;
    uint32_t state = kStrokeRandomSeed;
    ASSERT_EQ(call.Dab(output.get(), 12, 12, radius, 0.5, true, state), kHostErrorNone);
    const double spread = 0.438 * radius * radius;
    // R = 6: columns trunc(5.5) .. trunc(18.5) - 1, rows trunc(6.0) .. trunc(18.5) - 1.
    for (int32_t y = 6; y < 18; ++y) {
        for (int32_t x = 5; x < 18; ++x) {
            const double d2 = (x - 12) * (x - 12) + (y - 12) * (y - 12);
            // At the centre this is 16383.5, which allows alphas from 16381 to 16712. The factor
            // 0.9999 and the last 0.0001 of 1.0201 leave room for rounding along the row, the 1.02
            // is the jitter, and the floor allows for the truncated store.
            const double expected = amplitude * std::exp(-d2 / spread);
            const double alpha = output.At<Pixel16>(x, y).alpha;
            EXPECT_GE(alpha, std::floor(expected * 0.9999)) << x << ", " << y;
            EXPECT_LE(alpha, expected * 1.0201) << x << ", " << y;
        }
    }
    // One pixel beyond the left, right, top and bottom edges. The Gaussian is still large enough
    // there to show after truncation, about 1.8, 96, 15 and 96 levels, so a zero means that the
    // footprint ended and not that the weight ran out.
    const int32_t just_outside[][2] = {{4, 12}, {18, 12}, {12, 5}, {12, 18}};
    for (const auto& [x, y] : just_outside) {
        EXPECT_EQ(output.At<Pixel16>(x, y).alpha, 0) << x << ", " << y;
    }
}

// The host's full 16-bit value is 32768, but a dab clamps to 32767. A pixel that starts at 32768
// therefore drops by one inside the footprint even under a foreground dab, while those outside
// keep 32768.
TEST(CleanupDab, ClampsToThe16BitFullValue) {
    Host host;
    StrokeCall call(host);
    OwnedWorld output = host.MakeWorld(16, 16, Depth::k16);
    FillWorld(output, Pixel16{32768, 0, 0, 0});
    uint32_t state = kStrokeRandomSeed;
    ASSERT_EQ(call.Dab(output.get(), 8, 8, 2.0, 0.1, true, state), kHostErrorNone);
    const Rect footprint{4, 5, 11, 11};
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            EXPECT_EQ(output.At<Pixel16>(x, y).alpha, footprint.Holds(x, y) ? 32767 : 32768);
        }
    }
}

// The rule written out plainly, drawing the random numbers row by row from the top and each
// row from the left: what every thread count must give.
std::vector<uint16_t> ReferenceDab16(const std::vector<uint16_t>& alpha, int32_t width, int32_t cx,
                                     int32_t cy, double r, double pressure, bool foreground,
                                     uint32_t& state) {
    std::vector<uint16_t> out = alpha;
    const double reach = 1.5 * r;
    // The left edge reaches half a pixel further than the top edge does, so the footprint is not
    // symmetric: with a centre of 10 and r = 2, columns start at trunc(6.5) = 6 but rows at 7.
    // Clamping to 0 comes before the cast.
    const int32_t left = static_cast<int32_t>(std::max(0.0, cx - (reach + 0.5)));
    const int32_t right = static_cast<int32_t>(std::min(cx + reach + 0.5, double(width)));
    const int32_t top = static_cast<int32_t>(std::max(0.0, cy - reach));
    // The width bounds the rows too, so this reference holds for square layers only. A dab wholly
    // off the layer gives an empty range here or in the columns, and then draws no random numbers.
    const int32_t bottom = static_cast<int32_t>(std::min(cy + reach + 0.5, double(width)));
    // The casts here and below are part of the rule: each fixes where a value is rounded to single
    // precision, and dropping one can move a truncated alpha by a level.
    const float s = static_cast<float>(static_cast<double>(static_cast<float>(r * r)) * 0.438);
    const float a = static_cast<float>((foreground ? 1.0 : -1.0) * pressure * 32767.0);
    // The sign follows the stroke, so n lies in [0, 0.02] for foreground and [-0.02, 0] for
    // background: jitter strengthens a foreground dab by up to two percent and weakens a
    // background one by as much.
    const float k = (foreground ? 1.0f : -1.0f) * static_cast<float>(0.02 / 2147483648.0);
    const float q = static_cast<float>(std::exp(-2.0 / s));
    for (int32_t y = top; y < bottom; ++y) {
        const int32_t dx = left - cx;
        const int32_t dy = y - cy;
        // The Gaussian is evaluated once per row, at the left edge, and then carried along by
        // products. A step from dx to dx + 1 multiplies it by exp(-(2dx + 1) / s), and that ratio
        // itself shrinks by q each time. From dx = -2, exp(-4/s) times exp(3/s) gives exp(-1/s),
        // then times exp(1/s) gives 1 at the centre.
        double g = std::exp(-static_cast<float>(dx * dx + dy * dy) / s);
        float rho = static_cast<float>(std::exp((2.0 * (cx - left) - 1.0) / s));
        for (int32_t x = left; x < right; ++x) {
            // The state advances before it is used, so the seed itself never serves as a random
            // number.
            state = (state * 16807u) % 2147483647u;
            const float n = static_cast<float>(state) * k;
            const double v = (double(n) + 1.0) * (double(a) * g) + out[y * width + x];
            // Truncation is toward zero, so any loss takes a whole level: 1 less 0.3 becomes 0.
            // The clamp keeps the value within what the cast to 16 bits can hold.
            out[y * width + x] = static_cast<uint16_t>(std::clamp(std::trunc(v), 0.0, 32767.0));
            g *= rho;
            rho *= q;
        }
    }
    return out;
}

TEST(CleanupDab, DrawsRandomNumbersRowByRowWhateverTheThreads) {
    // Forty dabs of either sign, of many radii and pressures, some centred off the layer, the
    // state passed on from dab to dab as in a stroke: enough pixels that a rounding step done
    // in the wrong precision shows somewhere.
    struct Dab {
        int32_t x, y;
        double radius, pressure;
        bool foreground;
    };
    std::vector<Dab> dabs;
    for (int32_t i = 0; i < 40; ++i) {
        // Centres run from -4 to 67 on a layer of 64, so dabs are clipped at all four sides; radii
        // go from 1 to under 16 and pressures from 0.1 to 1. Every third dab, beginning with the
        // first, is a background one.
        dabs.push_back({(i * 37) % 72 - 4, (i * 53) % 72 - 4, 1.0 + (i * 7) % 15 + 0.25 * (i % 4),
                        0.1 + ((i * 13) % 10) / 10.0, i % 3 != 0});
    }
    constexpr int32_t kSize = 64;
    std::vector<uint16_t> expected(kSize * kSize);
    for (size_t i = 0; i < expected.size(); ++i) {
        expected[i] = static_cast<uint16_t>((i * 977) % 32768);
    }
    // The reference overwrites expected dab by dab, so the starting alphas are kept for the worlds
    // filled below.
    const std::vector<uint16_t> start = expected;
    uint32_t expected_state = kStrokeRandomSeed;
    for (const Dab& d : dabs) {
        expected = ReferenceDab16(expected, kSize, d.x, d.y, d.radius, d.pressure, d.foreground,
                                  expected_state);
    }

    for (const int32_t threads : {1, 8}) {
        Host host({.threads = threads});
        StrokeCall call(host);
        OwnedWorld output = host.MakeWorld(kSize, kSize, Depth::k16);
        for (int32_t y = 0; y < kSize; ++y) {
            for (int32_t x = 0; x < kSize; ++x) {
                output.At<Pixel16>(x, y).alpha = start[y * kSize + x];
            }
        }
        uint32_t state = kStrokeRandomSeed;
        for (const Dab& d : dabs) {
            ASSERT_EQ(call.Dab(output.get(), d.x, d.y, d.radius, d.pressure, d.foreground, state),
                      kHostErrorNone);
        }
        // Equal pixels are not enough: a wrong number of draws in the last dab would show only
        // here, and would shift whatever came next in a stroke.
        EXPECT_EQ(state, expected_state);
        for (int32_t y = 0; y < kSize; ++y) {
            for (int32_t x = 0; x < kSize; ++x) {
                ASSERT_EQ(output.At<Pixel16>(x, y).alpha, expected[y * kSize + x])
                    << x << ", " << y << " threads " << threads;
            }
        }
    }
}

// A layer whose masks are a square (1), an open three-point path (2) and an open path of two
// segments one pixel long (3).
void SetStrokeMasks(Host& host) {
    // The tests name these masks by their place in the list, counted from 1, so a new mask belongs
    // at the end. False leaves a path open, without a segment from its last point back to its
    // first.
    host.SetMasks({
        PolygonMask("square", {{12, 12}, {36, 12}, {36, 36}, {12, 36}}),
        PolygonMask("zigzag", {{5.5, 40.2}, {30.7, 20.9}, {44.1, 44.6}}, false),
        PolygonMask("short", {{20, 20}, {21, 20}, {21, 21}}, false),
    });
}

TEST(CleanupStroke, NothingChangesWithoutPathOrPressure) {
    struct Case {
        const char* name;
        int32_t path_id;
        double pressure;
    };
    const Case cases[] = {
        {"no path chosen", 0, 1.0},
        {"no such path on the layer", 9, 1.0},
        {"pressure 0", 1, 0.0},
    };
    for (const Case& c : cases) {
        Host host;
        SetStrokeMasks(host);
        OwnedWorld input = host.MakeWorld(48, 48, Depth::k8);
        OwnedWorld output = host.MakeWorld(48, 48, Depth::k8);
        FillWorld(input, Pixel8{255, 1, 2, 3});
        FillWorld(output, Pixel8{100, 50, 60, 70});
        const std::vector<uint8_t> before = PixelBytesOf(output);
        StrokeCall call(host);
        host.ResetCallCounts();
        EXPECT_EQ(call.Stroke(output.get(), input.get(), true, c.path_id, 5.0, c.pressure),
                  kHostErrorNone)
            << c.name;
        // The input has other colours and alpha than the output, so this also shows that nothing
        // was copied across.
        EXPECT_EQ(PixelBytesOf(output), before) << c.name;
        EXPECT_EQ(host.CallCount(Operation::kIterate8), 0) << c.name;
        EXPECT_EQ(host.accounting().checked_out_paths, 0) << c.name;
    }
}

TEST(CleanupStroke, StampsEachSegmentFromItsStartOnly) {
    // Two segments one pixel long, radius 6: step = min(1, 2) = 1, so one dab at the start of
    // each, at (20, 20) and (21, 20); the end point (21, 21) gets none. R = 9: the dabs cover
    // columns 10 .. 28 and 11 .. 29, rows 11 .. 28; a dab at (21, 21) would reach row 29.
    Host host;
    SetStrokeMasks(host);
    OwnedWorld input = host.MakeWorld(48, 48, Depth::k8);
    OwnedWorld output = host.MakeWorld(48, 48, Depth::k8);
    FillWorld(output, Pixel8{255, 9, 9, 9});
    StrokeCall call(host);
    host.ResetCallCounts();
    ASSERT_EQ(call.Stroke(output.get(), input.get(), false, 3, 6.0, 0.5), kHostErrorNone);
    // Each dab is one iteration of the host, which makes this the number of dabs.
    EXPECT_EQ(host.CallCount(Operation::kIterate8), 2);
    // Both dabs lie on row 20 and so cover the same rows, which makes their union a plain
    // rectangle. Starting from alpha 255, even a negligible weight lowers a pixel to 254, so every
    // stamped pixel shows.
    const Rect stamped{10, 11, 30, 29};
    for (int32_t y = 0; y < 48; ++y) {
        for (int32_t x = 0; x < 48; ++x) {
            const Pixel8 p = output.At<Pixel8>(x, y);
            EXPECT_EQ(p.alpha < 255, stamped.Holds(x, y)) << x << ", " << y;
            EXPECT_EQ(p.red, 9) << "a background stroke leaves colours alone";
        }
    }
}

TEST(CleanupStroke, ForegroundStrokeRestoresColoursOverTheWholeFootprint) {
    Host host;
    SetStrokeMasks(host);
    OwnedWorld input = host.MakeWorld(48, 48, Depth::k16);
    OwnedWorld output = host.MakeWorld(48, 48, Depth::k16);
    FillWorld(input, Pixel16{32768, 100, 200, 300});
    FillWorld(output, Pixel16{0, 7, 8, 9});
    StrokeCall call(host);
    ASSERT_EQ(call.Stroke(output.get(), input.get(), true, 3, 6.0, 0.5), kHostErrorNone);
    // The same path and radius as in the test above, hence the same rectangle. Colours follow the
    // footprint and not the gain in alpha: at its corner (10, 11) the dab adds about 0.17 of a
    // level, which truncates to nothing, yet the colour must still be the input's.
    const Rect stamped{10, 11, 30, 29};
    for (int32_t y = 0; y < 48; ++y) {
        for (int32_t x = 0; x < 48; ++x) {
            const Pixel16 p = output.At<Pixel16>(x, y);
            const bool inside = stamped.Holds(x, y);
            EXPECT_EQ(p.red, inside ? 100 : 7) << x << ", " << y;
            EXPECT_EQ(p.green, inside ? 200 : 8) << x << ", " << y;
            EXPECT_EQ(p.blue, inside ? 300 : 9) << x << ", " << y;
        }
    }
}

// A foreground and a background stroke of every mask, in one depth and thread count.
std::vector<uint8_t> PaintAllStrokes(int32_t threads, Depth depth) {
    Host host({.threads = threads});
    SetStrokeMasks(host);
    OwnedWorld input = host.MakeWorld(48, 48, depth);
    OwnedWorld output = host.MakeWorld(48, 48, depth);
    for (int32_t y = 0; y < 48; ++y) {
        for (int32_t x = 0; x < 48; ++x) {
            // At most 199, so v + 20 fits in 8 bits and v * 150, at most 29850, stays below the
            // 16-bit full value.
            const auto v = static_cast<uint8_t>((x * 5 + y * 3) % 200);
            if (depth == Depth::k8) {
                input.At<Pixel8>(x, y) = Pixel8{255, v, uint8_t(v / 2), 3};
                output.At<Pixel8>(x, y) = Pixel8{uint8_t(v + 20), 0, 0, 0};
            } else {
                input.At<Pixel16>(x, y) = Pixel16{32768, uint16_t(v * 100), 5, 6};
                output.At<Pixel16>(x, y) = Pixel16{uint16_t(v * 150), 0, 0, 0};
            }
        }
    }
    StrokeCall call(host);
    for (int32_t path_id = 1; path_id <= 3; ++path_id) {
        // The strokes build on one another's alpha in the same output, so their order is part of
        // the result. EXPECT is used because ASSERT cannot return from a function that has a value
        // to give.
        EXPECT_EQ(call.Stroke(output.get(), input.get(), true, path_id, 5.5, 0.7), 0);
        EXPECT_EQ(call.Stroke(output.get(), input.get(), false, path_id, 3.25, 0.4), 0);
    }
    return PixelBytesOf(output);
}

TEST(CleanupStroke, SameBytesEveryTimeAndAtEveryThreadCount) {
    for (const Depth depth : {Depth::k8, Depth::k16}) {
        const std::vector<uint8_t> once = PaintAllStrokes(1, depth);
        // The repeat at one thread would show anything carried over from an earlier stroke or left
        // unset; the run at eight shows dependence on how the rows are shared out.
        EXPECT_EQ(PaintAllStrokes(1, depth), once);
        EXPECT_EQ(PaintAllStrokes(8, depth), once);
    }
}

TEST(CleanupStroke, EveryFailingHostCallEndsTheWalkWithThePathCheckedIn) {
    Host host({.threads = 4});
    SetStrokeMasks(host);
    OwnedWorld input = host.MakeWorld(48, 48, Depth::k8);
    OwnedWorld output = host.MakeWorld(48, 48, Depth::k8);
    StrokeCall call(host);
    // Every run paints onto the same output, so alpha builds up from run to run; the checks below
    // look only at results and the host's accounts, never at pixels.
    const auto stroke = [&] { return call.Stroke(output.get(), input.get(), true, 2, 4.0, 0.5); };

    const test::HostCalls calls = test::CallsOfOneRun(host, stroke);
    // Guards the sweep's coverage: if the stroke comes to use another host operation, or stops
    // using one, this count has to be looked at again.
    ASSERT_EQ(calls.size(), 9u);  // the eight path operations and the 8-bit iteration

    test::FailEachCallInTurn(
        host, calls, kFault, stroke, [&](const test::FailedCall& failed, HostError result) {
            EXPECT_EQ(result, kFault) << failed.where;
            // The host gives a refused check-in or release back all the same, so whatever
            // fails, the walk must leave nothing behind.
            const runtime::Accounting after = host.accounting();
            EXPECT_EQ(after.checked_out_paths, failed.before.checked_out_paths) << failed.where;
            EXPECT_EQ(after.prepared_segments, failed.before.prepared_segments) << failed.where;
            EXPECT_EQ(host.CallCount(Operation::kPathCheckin),
                      host.CallCount(Operation::kPathCheckout))
                << failed.where;
        });

    // The abort check runs before each of the two segments.
    for (int64_t n = 0; n < 2; ++n) {
        host.ClearFaults();
        const runtime::Accounting before = host.accounting();
        host.AbortAfter(n, kHostErrorInterrupted);
        EXPECT_EQ(stroke(), kHostErrorInterrupted);
        EXPECT_EQ(host.accounting().checked_out_paths, before.checked_out_paths);
        EXPECT_EQ(host.accounting().prepared_segments, before.prepared_segments);
    }
    host.ClearFaults();
}

}  // namespace
}  // namespace halvex
