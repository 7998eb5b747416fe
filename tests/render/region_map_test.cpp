// The region map built from real masks through the host runtime, in both modes and depths,
// with the class check on the finished maps.
#include "render/region_map.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "halvex/runtime/call_records.h"
#include "halvex/runtime/faults.h"
#include "halvex/runtime/host.h"
#include "paths/path_probe.h"
#include "support/borrowed_service.h"
#include "support/fault_sweep.h"

namespace halvex {
namespace {

using runtime::CallRecords;
using runtime::Depth;
using runtime::Host;
using runtime::Mask;
using runtime::Operation;
using runtime::OwnedWorld;
using runtime::PolygonMask;

constexpr int32_t kSize = 32;
constexpr HostError kFault = 4321;

struct Rect {
    int32_t left, top, right, bottom;  // exclusive right and bottom
    bool Holds(int32_t x, int32_t y) const {
        return x >= left && x < right && y >= top && y < bottom;
    }
};

// A mask of the layer: an axis-aligned rectangle with integer corners, so that the host's
// coverage is exactly full inside and none outside.
struct Shape {
    Rect rect;
    bool closed = true;
};

std::vector<Mask> MasksOf(const std::vector<Shape>& shapes) {
    std::vector<Mask> masks;
    for (const Shape& s : shapes) {
        const Rect& r = s.rect;
        masks.push_back(PolygonMask("shape",
                                    {{double(r.left), double(r.top)},
                                     {double(r.right), double(r.top)},
                                     {double(r.right), double(r.bottom)},
                                     {double(r.left), double(r.bottom)}},
                                    s.closed));
    }
    return masks;
}

std::array<int32_t, kPathsPerSet> IdSet(const std::vector<int32_t>& ids) {
    std::array<int32_t, kPathsPerSet> set{};
    for (size_t i = 0; i < ids.size(); ++i) set[i] = ids[i];
    return set;
}

class MapCall {
public:
    explicit MapCall(Host& host) : call_(host, {}), query_(call_), data_(call_), mask_(call_) {}

    HostError Choose(int32_t inside_id, int32_t outside_id, PathMode& mode) {
        return ChoosePathMode(&call_.in, query_.get(), data_.get(), inside_id, outside_id, mode);
    }

    HostError Build(World* output, World* map, const PathMode& mode,
                    const std::vector<int32_t>& inside, const std::vector<int32_t>& outside,
                    bool invert, int32_t highlight_radius = 2) {
        progress.base = 0;
        const auto inside_ids = IdSet(inside);
        const auto outside_ids = IdSet(outside);
        return BuildRegionMap(&call_.in, progress, output, map, query_.get(), data_.get(),
                              mask_.get(), mode, inside_ids, outside_ids, highlight_radius, invert);
    }

    RegionClasses Classes(World* map) { return CheckRegionClasses(&call_.in, progress, map); }

    ProgressRecord progress{0, 1000, kSize};

private:
    CallRecords call_;
    test::Borrowed<PathQueryService> query_;
    test::Borrowed<PathDataService> data_;
    test::Borrowed<MaskService> mask_;
};

// 'F', 'B' or 'U' for a pixel carrying exactly one mark at the full value, '?' otherwise.
template <class P>
char ClassAt(const OwnedWorld& map, int32_t x, int32_t y, int32_t full) {
    const P p = map.At<P>(x, y);
    if (p.blue != 0) return '?';
    if (p.red == full && p.green == 0 && p.alpha == 0) return 'F';
    if (p.red == 0 && p.green == full && p.alpha == 0) return 'B';
    if (p.red == 0 && p.green == 0 && p.alpha == full) return 'U';
    return '?';
}

std::string Picture(const OwnedWorld& map) {
    std::string picture;
    for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x) {
            picture += map.depth() == Depth::k16 ? ClassAt<Pixel16>(map, x, y, 32767)
                                                 : ClassAt<Pixel8>(map, x, y, 255);
        }
        picture += '\n';
    }
    return picture;
}

template <class ClassOf>
std::string ExpectedPicture(ClassOf class_of) {
    std::string picture;
    for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x) picture += class_of(x, y);
        picture += '\n';
    }
    return picture;
}

struct MultiCase {
    const char* name;
    std::vector<Shape> shapes;  // mask n is shapes[n - 1]
    std::vector<int32_t> inside_ids;
    std::vector<int32_t> outside_ids;
};

// The rule in words: foreground inside an odd number of closed inside paths; background inside
// none of them and an even number of closed outside paths; uncertain otherwise.
char MultiPathClass(const MultiCase& c, int32_t x, int32_t y) {
    const auto covering = [&](const std::vector<int32_t>& ids) {
        int count = 0;
        for (const int32_t id : ids) {
            const Shape& s = c.shapes[id - 1];
            if (s.closed && s.rect.Holds(x, y)) ++count;
        }
        return count;
    };
    const int inside = covering(c.inside_ids);
    const int outside = covering(c.outside_ids);
    if (inside % 2 == 1) return 'F';
    if (inside == 0 && outside % 2 == 0) return 'B';
    return 'U';
}

const std::vector<MultiCase>& MultiCases() {
    static const std::vector<MultiCase> cases{
        {"outside path around inside path", {{{10, 10, 20, 20}}, {{4, 4, 28, 28}}}, {1}, {2}},
        {"overlapping inside paths: covered twice is uncertain",
         {{{6, 6, 16, 16}}, {{2, 2, 30, 30}}, {{12, 12, 22, 22}}},
         {1, 3},
         {2}},
        {"overlapping outside paths: covered twice is background again",
         {{{4, 4, 9, 9}}, {{2, 2, 20, 20}}, {{12, 12, 30, 30}}},
         {1},
         {2, 3}},
        {"inside path reaching outside every outside path is foreground",
         {{{10, 10, 24, 24}}, {{4, 4, 16, 16}}},
         {1},
         {2}},
        {"open additional paths are skipped",
         {{{10, 10, 20, 20}}, {{4, 4, 28, 28}}, {{0, 0, 14, 14}, false}, {{16, 0, 32, 32}, false}},
         {1, 3},
         {2, 4}},
    };
    return cases;
}

class RegionMapInDepth : public ::testing::TestWithParam<Depth> {};

TEST_P(RegionMapInDepth, MultiPathModeCountsInsideAndOutsidePaths) {
    Host host({.threads = 8});
    for (const MultiCase& c : MultiCases()) {
        host.SetMasks(MasksOf(c.shapes));
        MapCall call(host);
        OwnedWorld output = host.MakeWorld(kSize, kSize, GetParam());
        OwnedWorld map = host.MakeWorld(kSize, kSize, GetParam());
        PathMode mode;
        ASSERT_EQ(call.Choose(c.inside_ids[0], c.outside_ids[0], mode), kHostErrorNone);
        ASSERT_EQ(mode.kind, PathModeKind::kMultiPath) << c.name;
        ASSERT_EQ(call.Build(output.get(), map.get(), mode, c.inside_ids, c.outside_ids, false),
                  kHostErrorNone)
            << c.name;
        EXPECT_EQ(Picture(map),
                  ExpectedPicture([&](int32_t x, int32_t y) { return MultiPathClass(c, x, y); }))
            << c.name;

        // Clear, invert the background, mark the uncertain band, and two passes per closed
        // path drawn.
        int closed_paths = 0;
        for (const int32_t id : c.inside_ids) closed_paths += c.shapes[id - 1].closed ? 1 : 0;
        for (const int32_t id : c.outside_ids) closed_paths += c.shapes[id - 1].closed ? 1 : 0;
        EXPECT_EQ(call.progress.base, (3 + 2 * closed_paths) * kSize) << c.name;

        const RegionClasses classes = call.Classes(map.get());
        EXPECT_TRUE(classes.uncertain && classes.foreground && classes.background) << c.name;
        EXPECT_EQ(host.accounting().checked_out_paths, 0);
    }
}

// The masks' scratch need not have the map's size: the toggles read only the pixels both
// worlds have, as the host's iteration walks them, so beyond a smaller scratch the map stays
// background; a larger one gives the map as ever.
TEST_P(RegionMapInDepth, AScratchOfAnotherSizeTogglesOnlyThePixelsBothHave) {
    Host host({.threads = 8});
    // The last inside path reaches past the map, into the larger scratch.
    const MultiCase c{"", {{{10, 10, 20, 20}}, {{4, 4, 28, 28}}, {{16, 16, 40, 40}}}, {1, 3}, {2}};
    host.SetMasks(MasksOf(c.shapes));
    MapCall call(host);
    const PathMode mode{PathModeKind::kMultiPath, 0};
    for (const int32_t scratch_size : {kSize - 7, kSize + 5}) {
        SCOPED_TRACE(scratch_size);
        OwnedWorld output = host.MakeWorld(scratch_size, scratch_size, GetParam());
        OwnedWorld map = host.MakeWorld(kSize, kSize, GetParam());
        ASSERT_EQ(call.Build(output.get(), map.get(), mode, c.inside_ids, c.outside_ids, false),
                  kHostErrorNone);
        EXPECT_EQ(Picture(map), ExpectedPicture([&](int32_t x, int32_t y) {
                      return x < scratch_size && y < scratch_size ? MultiPathClass(c, x, y) : 'B';
                  }));
        EXPECT_EQ(call.progress.base, (3 + 2 * 3) * kSize);

        // The scratch's alpha is the last path's mask, over all of the scratch.
        const Rect last = c.shapes[static_cast<size_t>(c.inside_ids.back() - 1)].rect;
        const bool deep = GetParam() == Depth::k16;
        int64_t wrong = 0;
        for (int32_t y = 0; y < scratch_size; ++y) {
            for (int32_t x = 0; x < scratch_size; ++x) {
                const int32_t alpha =
                    deep ? output.At<Pixel16>(x, y).alpha : output.At<Pixel8>(x, y).alpha;
                wrong += alpha != (last.Holds(x, y) ? (deep ? 32767 : 255) : 0);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_P(RegionMapInDepth, InvertSwapsOnlyTheMarks) {
    Host host({.threads = 8});
    const MultiCase& c = MultiCases()[1];
    host.SetMasks(MasksOf(c.shapes));
    MapCall call(host);
    OwnedWorld output = host.MakeWorld(kSize, kSize, GetParam());
    OwnedWorld plain = host.MakeWorld(kSize, kSize, GetParam());
    OwnedWorld inverted = host.MakeWorld(kSize, kSize, GetParam());
    const PathMode mode{PathModeKind::kMultiPath, 0};
    ASSERT_EQ(call.Build(output.get(), plain.get(), mode, c.inside_ids, c.outside_ids, false), 0);
    ASSERT_EQ(call.Build(output.get(), inverted.get(), mode, c.inside_ids, c.outside_ids, true), 0);
    std::string swapped = Picture(plain);
    for (char& mark : swapped) mark = mark == 'F' ? 'B' : mark == 'B' ? 'F' : mark;
    EXPECT_EQ(Picture(inverted), swapped);
}

TEST_P(RegionMapInDepth, ClassCheckReportsAMapWithoutUncertainPixels) {
    // Inside and outside path on the same rectangle: inside is foreground, the rest
    // background, and no band is left between them.
    Host host({.threads = 8});
    host.SetMasks(MasksOf({{{8, 8, 24, 24}}, {{8, 8, 24, 24}}}));
    MapCall call(host);
    OwnedWorld output = host.MakeWorld(kSize, kSize, GetParam());
    OwnedWorld map = host.MakeWorld(kSize, kSize, GetParam());
    const PathMode mode{PathModeKind::kMultiPath, 0};
    ASSERT_EQ(call.Build(output.get(), map.get(), mode, {1}, {2}, false), kHostErrorNone);
    const RegionClasses classes = call.Classes(map.get());
    EXPECT_FALSE(classes.uncertain);
    EXPECT_TRUE(classes.foreground);
    EXPECT_TRUE(classes.background);
    EXPECT_FALSE(classes.AllPresent());
    EXPECT_EQ(classes.scan_error, kHostErrorNone);

    // A scan the host broke off says so, so that its clear flags are not taken for a
    // missing class.
    host.ResetCallCounts();
    host.FailNthCall(GetParam() == Depth::k8 ? Operation::kIterate8 : Operation::kIterate16, 1,
                     kFault);
    EXPECT_EQ(call.Classes(map.get()).scan_error, kFault);
    host.ClearFaults();
}

struct SingleCase {
    const char* name;
    std::vector<Shape> shapes;
    int32_t inside_id;
    int32_t outside_id;
    int32_t expected_path;
};

TEST_P(RegionMapInDepth, SinglePathModeBandsTheOutlineOfTheOnePath) {
    const Rect square{8, 8, 24, 24};
    const SingleCase cases[] = {
        // Mask 2, a closed "Foreground 2", must be ignored.
        {"inside path only", {{square}, {{0, 0, 30, 30}}}, 1, 0, 1},
        {"the same path twice", {{square}, {{0, 0, 30, 30}}}, 1, 1, 1},
        {"inside path open, outside path closed", {{{0, 0, 30, 30}, false}, {square}}, 1, 2, 2},
    };
    // With radius 2 the discs are centred on every pixel of the outline (steps of 2/3 pixel)
    // and reach one pixel to either side of it.
    const auto expected = [&](int32_t x, int32_t y) {
        for (int32_t cy = square.top; cy <= square.bottom; ++cy) {
            for (int32_t cx = square.left; cx <= square.right; ++cx) {
                const bool on_outline = cx == square.left || cx == square.right ||
                                        cy == square.top || cy == square.bottom;
                if (on_outline && (x - cx) * (x - cx) + (y - cy) * (y - cy) < 4) return 'U';
            }
        }
        return square.Holds(x, y) ? 'F' : 'B';
    };
    for (const SingleCase& c : cases) {
        Host host({.threads = 8});
        host.SetMasks(MasksOf(c.shapes));
        MapCall call(host);
        OwnedWorld output = host.MakeWorld(kSize, kSize, GetParam());
        OwnedWorld map = host.MakeWorld(kSize, kSize, GetParam());
        PathMode mode;
        ASSERT_EQ(call.Choose(c.inside_id, c.outside_id, mode), kHostErrorNone) << c.name;
        ASSERT_EQ(mode.kind, PathModeKind::kSinglePath) << c.name;
        EXPECT_EQ(mode.single_path_id, c.expected_path) << c.name;
        ASSERT_EQ(
            call.Build(output.get(), map.get(), mode, {c.inside_id, 2}, {c.outside_id, 2}, false),
            kHostErrorNone)
            << c.name;
        EXPECT_EQ(Picture(map), ExpectedPicture(expected)) << c.name;
        EXPECT_TRUE(call.Classes(map.get()).AllPresent()) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, RegionMapInDepth, ::testing::Values(Depth::k8, Depth::k16),
                         [](const ::testing::TestParamInfo<Depth>& depth) {
                             return depth.param == Depth::k8 ? std::string("Bits8")
                                                             : std::string("Bits16");
                         });

TEST(PathMode, ComesFromTheTwoPrimaryPaths) {
    struct Case {
        const char* name;
        int32_t inside_id;
        int32_t outside_id;
        PathModeKind kind;
        int32_t single_path_id;
    };
    // Masks: 1 and 2 closed, 3 and 4 open.
    const Case cases[] = {
        {"two different closed paths", 1, 2, PathModeKind::kMultiPath, 0},
        {"inside only", 1, 0, PathModeKind::kSinglePath, 1},
        {"outside only", 0, 2, PathModeKind::kSinglePath, 2},
        {"the same closed path twice", 2, 2, PathModeKind::kSinglePath, 2},
        {"inside open, outside closed", 3, 1, PathModeKind::kSinglePath, 1},
        {"both open", 3, 4, PathModeKind::kNoUsablePath, 0},
        {"neither exists", 0, 9, PathModeKind::kNoUsablePath, 0},
    };
    Host host;
    host.SetMasks(
        MasksOf({{{1, 1, 5, 5}}, {{2, 2, 6, 6}}, {{1, 1, 5, 5}, false}, {{2, 2, 6, 6}, false}}));
    MapCall call(host);
    for (const Case& c : cases) {
        PathMode mode;
        EXPECT_EQ(call.Choose(c.inside_id, c.outside_id, mode), kHostErrorNone) << c.name;
        EXPECT_EQ(mode.kind, c.kind) << c.name;
        EXPECT_EQ(mode.single_path_id, c.single_path_id) << c.name;
    }
    EXPECT_EQ(host.accounting().checked_out_paths, 0);
}

TEST(PathMode, ReturnsTheFirstProbeError) {
    Host host;
    host.SetMasks(MasksOf({{{1, 1, 5, 5}}, {{2, 2, 6, 6}}}));
    MapCall call(host);
    PathMode mode;

    // The inside check-out fails: the outside path is not probed and counts as absent.
    host.ResetCallCounts();
    host.FailNthCall(Operation::kPathCheckout, 1, kFault);
    EXPECT_EQ(call.Choose(1, 2, mode), kFault);
    EXPECT_EQ(host.CallCount(Operation::kPathCheckout), 1);
    EXPECT_EQ(mode.kind, PathModeKind::kNoUsablePath);

    // The outside check-in fails after its answer came: both paths still count.
    host.ClearFaults();
    host.ResetCallCounts();
    host.FailNthCall(Operation::kPathCheckin, 2, kFault);
    EXPECT_EQ(call.Choose(1, 2, mode), kFault);
    EXPECT_EQ(mode.kind, PathModeKind::kMultiPath);
    host.ClearFaults();
}

TEST(RegionMap, EveryFailingHostCallEndsTheBuildWithItsError) {
    const MultiCase& multi = MultiCases()[4];  // with open paths to skip
    struct Case {
        const char* name;
        PathMode mode;
        bool invert;
    };
    const Case cases[] = {
        {"multi-path mode", {PathModeKind::kMultiPath, 0}, true},
        {"single-path mode", {PathModeKind::kSinglePath, 1}, false},
    };
    Host host({.threads = 4});
    host.SetMasks(MasksOf(multi.shapes));
    MapCall call(host);
    OwnedWorld output = host.MakeWorld(kSize, kSize, Depth::k16);
    OwnedWorld map = host.MakeWorld(kSize, kSize, Depth::k16);
    for (const Case& c : cases) {
        const auto build = [&] {
            return call.Build(output.get(), map.get(), c.mode, multi.inside_ids, multi.outside_ids,
                              c.invert);
        };
        SCOPED_TRACE(c.name);
        const test::HostCalls calls = test::CallsOfOneRun(host, build);
        test::FailEachCallInTurn(
            host, calls, kFault, build, [&](const test::FailedCall& failed, HostError result) {
                EXPECT_EQ(result, kFault) << failed.where;
                // Every check-out is checked in and every preparation released; the host
                // gives a refused check-in or release back all the same, so nothing is left.
                const runtime::Accounting after = host.accounting();
                EXPECT_EQ(host.CallCount(Operation::kPathCheckin),
                          host.CallCount(Operation::kPathCheckout))
                    << failed.where;
                EXPECT_EQ(after.checked_out_paths, failed.before.checked_out_paths) << failed.where;
                EXPECT_EQ(after.prepared_segments, failed.before.prepared_segments) << failed.where;
            });
    }

    // A failed pass still moves the progress on.
    host.ClearFaults();
    host.ResetCallCounts();
    host.FailNthCall(Operation::kIterate16, 1, kFault);
    EXPECT_EQ(call.Build(output.get(), map.get(), cases[0].mode, multi.inside_ids,
                         multi.outside_ids, false),
              kFault);
    EXPECT_EQ(call.progress.base, kSize);
    host.ClearFaults();
}

}  // namespace
}  // namespace halvex
