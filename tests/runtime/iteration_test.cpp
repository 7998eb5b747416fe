// The host's iteration: every pixel of the area exactly once, pointers into the worlds' own
// memory, the first error in row order, cancel between rows, whatever the thread count.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "halvex/runtime/call_records.h"
#include "halvex/runtime/host.h"

namespace halvex::runtime {
namespace {

// What the pixel function checks and where it fails.
struct Probe {
    World* destination = nullptr;
    World* source = nullptr;
    int32_t fail_x = -1, fail_y = -1;  // this pixel answers fail_code
    HostError fail_code = 0;
    int32_t late_x = -1, late_y = -1;  // and this later one late_code
    HostError late_code = 0;
    Host* cancel_host = nullptr;  // cancels the host at the start of cancel_row
    int32_t cancel_row = -1;
};

constexpr HostError kWrongPointer = 99;

template <class P>
P* PixelOf(World& world, int32_t x, int32_t y) {
    return reinterpret_cast<P*>(static_cast<uint8_t*>(world.data) + y * world.row_bytes) + x;
}

// Counts its visits in the destination pixel's alpha, after checking that both pointers are
// the addresses of pixel (x, y) in the worlds' own memory.
template <class P>
HostError CountVisit(void* refcon, int32_t x, int32_t y, P* source, P* destination) {
    auto& probe = *static_cast<Probe*>(refcon);
    if (destination != PixelOf<P>(*probe.destination, x, y)) return kWrongPointer;
    if (source != (probe.source != nullptr ? PixelOf<P>(*probe.source, x, y) : nullptr)) {
        return kWrongPointer;
    }
    if (x == 0 && y == probe.cancel_row) probe.cancel_host->Cancel();
    destination->alpha = static_cast<decltype(destination->alpha)>(destination->alpha + 1);
    if (x == probe.fail_x && y == probe.fail_y) return probe.fail_code;
    if (x == probe.late_x && y == probe.late_y) return probe.late_code;
    return kHostErrorNone;
}

HostError Iterate(CallRecords& call, World* source, const HostRect* area, Probe& probe,
                  World* destination) {
    if (DepthOf(*destination) == Depth::k16) {
        return call.in.utils->iterate16(&call.in, 3, 40, source, area, &probe, &CountVisit<Pixel16>,
                                        destination);
    }
    return call.in.utils->iterate8(&call.in, 3, 40, source, area, &probe, &CountVisit<Pixel8>,
                                   destination);
}

template <class P>
std::vector<int> Visits(const OwnedWorld& world) {
    std::vector<int> visits;
    for (int32_t y = 0; y < world.height(); ++y) {
        for (int32_t x = 0; x < world.width(); ++x) visits.push_back(world.At<P>(x, y).alpha);
    }
    return visits;
}

std::vector<int> VisitsOf(const OwnedWorld& world) {
    return world.depth() == Depth::k16 ? Visits<Pixel16>(world) : Visits<Pixel8>(world);
}

struct AreaCase {
    std::string name;
    bool whole = false;  // no rectangle
    HostRect area;
    HostRect expected;  // the pixels that must be visited once; all others never
};

class IterationTest : public testing::TestWithParam<std::tuple<int32_t, Depth>> {
protected:
    int32_t threads() const { return std::get<0>(GetParam()); }
    Depth depth() const { return std::get<1>(GetParam()); }
};

TEST_P(IterationTest, VisitsEveryPixelOfTheClippedAreaOnce) {
    // Large enough that the host spreads most of these over its threads.
    const std::vector<AreaCase> cases = {
        {"whole world", true, {}, {0, 0, 40, 48}},
        {"inner rectangle", false, {2, 3, 37, 45}, {2, 3, 37, 45}},
        {"one column", false, {4, 0, 5, 48}, {4, 0, 5, 48}},
        {"over the top left", false, {-3, -2, 25, 40}, {0, 0, 25, 40}},
        {"over the bottom right", false, {28, 30, 60, 60}, {28, 30, 40, 48}},
        {"empty", false, {3, 3, 3, 9}, {0, 0, 0, 0}},
        {"inverted", false, {5, 8, 1, 2}, {0, 0, 0, 0}},
        {"outside", false, {50, 0, 55, 5}, {0, 0, 0, 0}},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.name);
        Host host({.threads = threads()});
        OwnedWorld source = host.MakeWorld(40, 48, depth());
        OwnedWorld destination = host.MakeWorld(40, 48, depth());
        CallRecords call(host, {});
        Probe probe{destination.get(), source.get()};
        const ProgressReport before = host.last_progress();

        EXPECT_EQ(
            Iterate(call, source.get(), c.whole ? nullptr : &c.area, probe, destination.get()),
            kHostErrorNone);

        std::vector<int> expected;
        for (int32_t y = 0; y < 48; ++y) {
            for (int32_t x = 0; x < 40; ++x) {
                const bool inside = x >= c.expected.left && x < c.expected.right &&
                                    y >= c.expected.top && y < c.expected.bottom;
                expected.push_back(inside ? 1 : 0);
            }
        }
        EXPECT_EQ(VisitsOf(destination), expected);
        const bool visited_any = c.expected.right > c.expected.left;
        EXPECT_EQ(host.last_progress().reports, before.reports + (visited_any ? 1 : 0));
        if (visited_any) {
            EXPECT_EQ(host.last_progress().base, 3);
            EXPECT_EQ(host.last_progress().total, 40);
        }
    }
}

TEST_P(IterationTest, WithoutSourceTheSourcePointerIsNull) {
    Host host({.threads = threads()});
    OwnedWorld destination = host.MakeWorld(5, 40, depth());
    CallRecords call(host, {});
    Probe probe{destination.get(), nullptr};
    EXPECT_EQ(Iterate(call, nullptr, nullptr, probe, destination.get()), kHostErrorNone);
    EXPECT_EQ(VisitsOf(destination), std::vector<int>(200, 1));
}

TEST_P(IterationTest, ASmallerSourceLimitsTheArea) {
    Host host({.threads = threads()});
    OwnedWorld source = host.MakeWorld(3, 2, depth());
    OwnedWorld destination = host.MakeWorld(4, 3, depth());
    CallRecords call(host, {});
    Probe probe{destination.get(), source.get()};
    EXPECT_EQ(Iterate(call, source.get(), nullptr, probe, destination.get()), kHostErrorNone);
    EXPECT_EQ(VisitsOf(destination), (std::vector<int>{1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0}));
}

TEST_P(IterationTest, ReturnsTheFirstErrorInRowOrderAndStopsItsRow) {
    Host host({.threads = threads()});
    OwnedWorld destination = host.MakeWorld(16, 64, depth());
    CallRecords call(host, {});
    Probe probe{destination.get(), nullptr};
    probe.fail_x = 3, probe.fail_y = 20, probe.fail_code = 7;
    probe.late_x = 1, probe.late_y = 40, probe.late_code = 9;

    EXPECT_EQ(Iterate(call, nullptr, nullptr, probe, destination.get()), 7);

    const std::vector<int> visits = VisitsOf(destination);
    for (int32_t i = 0; i < 20 * 16 + 4; ++i) EXPECT_EQ(visits[i], 1) << "pixel " << i;
    for (int32_t x = 4; x < 16; ++x) EXPECT_EQ(visits[20 * 16 + x], 0) << "column " << x;
    if (threads() == 1) {
        for (std::size_t i = 21 * 16; i < visits.size(); ++i) EXPECT_EQ(visits[i], 0);
    }
}

TEST_P(IterationTest, ACancelStopsBeforeTheNextRow) {
    Host host({.threads = threads()});
    OwnedWorld destination = host.MakeWorld(8, 32, depth());
    CallRecords call(host, {});
    Probe probe{destination.get(), nullptr};
    probe.cancel_host = &host;
    probe.cancel_row = 5;

    EXPECT_EQ(Iterate(call, nullptr, nullptr, probe, destination.get()), kHostErrorInterrupted);
    if (threads() == 1) {
        const std::vector<int> visits = VisitsOf(destination);
        for (std::size_t i = 0; i < visits.size(); ++i) EXPECT_EQ(visits[i], i < 6 * 8 ? 1 : 0);
    }
    // Once cancelled, an iteration calls nothing at all.
    OwnedWorld untouched = host.MakeWorld(8, 4, depth());
    Probe second{untouched.get(), nullptr};
    EXPECT_EQ(Iterate(call, nullptr, nullptr, second, untouched.get()), kHostErrorInterrupted);
    EXPECT_EQ(VisitsOf(untouched), std::vector<int>(32, 0));
}

INSTANTIATE_TEST_SUITE_P(ThreadsAndDepths, IterationTest,
                         testing::Combine(testing::Values(1, 8),
                                          testing::Values(Depth::k8, Depth::k16)),
                         [](const auto& param_info) {
                             return std::to_string(std::get<0>(param_info.param)) + "_threads_" +
                                    (std::get<1>(param_info.param) == Depth::k16 ? "16" : "8") +
                                    "bit";
                         });

// The program's own row work: every row once on the host's threads, whatever faults and
// cancels the effect's calls are under, and a row's exception back to the caller.
TEST(ProgramRowWork, RunsEveryRowOnceAndThrowsTheTopmostRowsException) {
    Host host({.threads = 8});
    host.FailNthCall(1, kHostErrorOutOfMemory);
    host.Cancel();
    std::vector<std::atomic<int>> visits(300);
    host.ForEachRow(0, 300, 4096, [&](int32_t y) { ++visits[static_cast<std::size_t>(y)]; });
    for (std::size_t y = 0; y < visits.size(); ++y) EXPECT_EQ(visits[y].load(), 1) << y;
    EXPECT_EQ(host.CallCount(), 0);

    for (const int32_t threads : {1, 8}) {
        Host worker({.threads = threads});
        try {
            worker.ForEachRow(0, 300, 4096, [](int32_t y) {
                if (y == 40 || y == 250) throw std::runtime_error("row " + std::to_string(y));
            });
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "row 40") << threads;
        }
    }
}

HostError NeverCalled(void*, int32_t, int32_t, Pixel8*, Pixel8*) { return 55; }

TEST(IterationArguments, AreRefusedWithoutCallingAnything) {
    Host host;
    OwnedWorld deep = host.MakeWorld(4, 4, Depth::k16);
    OwnedWorld narrow = host.MakeWorld(4, 4, Depth::k8);
    CallRecords call(host, {});
    const HostUtilityCallbacks& utils = *call.in.utils;
    // An 8-bit iteration of 16-bit pixels would address them wrongly.
    EXPECT_EQ(utils.iterate8(&call.in, 0, 1, nullptr, nullptr, nullptr, &NeverCalled, deep.get()),
              kHostErrorBadCallbackParameter);
    EXPECT_EQ(
        utils.iterate8(&call.in, 0, 1, deep.get(), nullptr, nullptr, &NeverCalled, narrow.get()),
        kHostErrorBadCallbackParameter);
    EXPECT_EQ(utils.iterate8(&call.in, 0, 1, nullptr, nullptr, nullptr, &NeverCalled, nullptr),
              kHostErrorBadCallbackParameter);
    EXPECT_EQ(utils.iterate8(&call.in, 0, 1, nullptr, nullptr, nullptr, nullptr, narrow.get()),
              kHostErrorBadCallbackParameter);
    EXPECT_EQ(utils.iterate8(nullptr, 0, 1, nullptr, nullptr, nullptr, &NeverCalled, narrow.get()),
              kHostErrorBadCallbackParameter);
}

}  // namespace
}  // namespace halvex::runtime
