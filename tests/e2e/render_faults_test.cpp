// What a render does when the host fails it: each failure the render knows of, made to happen
// by our host's fault injection, and a sweep that fails every host call of a full render in
// turn. After each, the render must have given back all it took.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "halvex/runtime/call_records.h"
#include "halvex/runtime/faults.h"
#include "support/render_scene.h"

namespace halvex::test {
namespace {

using runtime::CallRecords;
using runtime::CountsAsHostCall;
using runtime::kOperationCount;
using runtime::Operation;
using runtime::OperationName;

constexpr HostError kFault = 1234;

Operation IterateOf(Depth depth) {
    return depth == Depth::k16 ? Operation::kIterate16 : Operation::kIterate8;
}

// The map of the default scene (one outside and one inside path) takes three iterations: the
// first mask's fill; the clear, the first toggle, the invert and the second mask's fill in one
// walk; the second toggle with the mark. The class scan is the next iteration.
constexpr int64_t kClassScanIteration = 4;

// What a render left behind of what it took, counted against the host's state before it.
struct LeftOver {
    int64_t worlds = 0, handles = 0, locked = 0, paths = 0, segments = 0, services = 0;
    bool operator==(const LeftOver&) const = default;
};

LeftOver Difference(const Accounting& after, const Accounting& before) {
    return {after.live_worlds - before.live_worlds,
            after.live_handles - before.live_handles,
            after.locked_handles - before.locked_handles,
            after.checked_out_paths - before.checked_out_paths,
            after.prepared_segments - before.prepared_segments,
            after.acquired_services - before.acquired_services};
}

std::string Describe(const LeftOver& left) {
    return "worlds " + std::to_string(left.worlds) + ", handles " + std::to_string(left.handles) +
           ", locked " + std::to_string(left.locked) + ", paths " + std::to_string(left.paths) +
           ", segments " + std::to_string(left.segments) + ", services " +
           std::to_string(left.services);
}

enum class Output {
    kUntouched,   // as the host gave it
    kInputCopy,   // the pass-through copy
    kUnspecified  // whatever the failing stage left
};

struct FaultCase {
    std::string what;
    Operation operation;
    int64_t nth;
    HostError returned;
    Output output;
    std::string message = "";
    std::function<void(RenderScene&)> arrange = {};
};

// A row that plans no fault of its own.
constexpr int64_t kNoFault = 0;

// The map's first pass tells the host of the render's progress first.
void CancelAtFirstProgress(RenderScene& scene) {
    scene.host.SetProgressCallback([](int32_t, int32_t) { return false; });
}

void UseSinglePath(RenderScene& scene) { scene.SetPaths(kInsideSquare, kNoPath); }
void UseStroke(RenderScene& scene) { scene.effect.SetValue(kCleanupSlots[0].path, kStrokeLine); }
void UseBlend(RenderScene& scene) { scene.SetSlider(kBlendWithOriginalParam, 0.5); }

std::vector<FaultCase> FailureTable(Depth depth) {
    std::vector<FaultCase> cases = {
        {"no memory handle for the distance buffer", Operation::kNewHandle, 1,
         kHostErrorOutOfMemory, Output::kUntouched},
        {"the region map cannot be created", Operation::kNewWorld, 1, kFault, Output::kInputCopy},
        {"the foreground estimate cannot be created", Operation::kNewWorld, 2, kFault,
         Output::kInputCopy},
        {"the background estimate cannot be created", Operation::kNewWorld, 3, kFault,
         Output::kInputCopy},
        {"the inside path's probe fails: no usable path", Operation::kPathCheckout, 1, kFault,
         Output::kInputCopy},
        {"the outside path's probe fails after a usable inside path", Operation::kPathCheckout, 2,
         kFault, Output::kUntouched},
        {"the map's first pass fails", IterateOf(depth), 1, kFault, Output::kInputCopy},
        {"a path's mask fails", Operation::kMaskWithPath, 1, kFault, Output::kInputCopy},
        {"the user cancels during the map's first pass", Operation::kAbortCheck, kNoFault,
         kHostErrorInterrupted, Output::kUnspecified, "", CancelAtFirstProgress},
        {"the highlight band fails", Operation::kPathSegmentCount, 1, kFault, Output::kInputCopy,
         "", UseSinglePath},
        {"the class scan fails", IterateOf(depth), kClassScanIteration, kFault, Output::kInputCopy},
        {"the colour estimation's progress report stops it", Operation::kProgress, 1, kFault,
         Output::kUnspecified},
        {"no memory for the smoothing's kernel and rows", Operation::kNewHandle, 2,
         kHostErrorOutOfMemory, Output::kUnspecified},
        {"the smoothing's kernel fails", Operation::kGaussianKernel, 1, kFault,
         Output::kUnspecified},
        {"the feather's kernel fails", Operation::kGaussianKernel, 2, kFault, Output::kUnspecified},
        {"a stroke fails", Operation::kPathPrepareSegment, 1, kFault, Output::kUnspecified, "",
         UseStroke},
        {"the user cancels during a stroke", Operation::kAbortCheck, 1, kFault,
         Output::kUnspecified, "", UseStroke},
        {"the blend fails", Operation::kBlend, 1, kFault, Output::kUnspecified, "", UseBlend},
    };
    for (int64_t n = 1; n <= 7; ++n) {
        cases.push_back({"service " + std::to_string(n) + " of 7 cannot be acquired",
                         Operation::kAcquireService, n, kHostErrorServiceUnavailable,
                         Output::kInputCopy, "Error loading suite."});
    }
    for (int64_t n = 1; n <= 3; ++n) {
        cases.push_back({"disposal " + std::to_string(n) + " of 3 fails", Operation::kDisposeWorld,
                         n, kFault, Output::kUnspecified});
    }
    return cases;
}

class RenderFaultsTest : public ::testing::TestWithParam<Depth> {
protected:
    Depth depth() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Depths, RenderFaultsTest, ::testing::Values(Depth::k8, Depth::k16),
                         DepthTestName);

TEST_P(RenderFaultsTest, EachFailureGivesItsResultAndLeavesNothingBehind) {
    for (const FaultCase& c : FailureTable(depth())) {
        SCOPED_TRACE(c.what);
        RenderScene scene(depth());
        if (c.arrange) c.arrange(scene);
        OwnedWorld output = scene.MakeOutput();
        const OwnedWorld as_given = scene.MakeOutput();
        const Accounting before = scene.host.accounting();

        scene.host.ResetCallCounts();
        if (c.nth != kNoFault) scene.host.FailNthCall(c.operation, c.nth, kFault);
        const CallResult result = scene.Render(output);
        scene.host.ClearFaults();
        scene.host.SetProgressCallback({});

        EXPECT_EQ(result.error, c.returned);
        EXPECT_EQ(result.message(), c.message);
        EXPECT_EQ((result.out.out_flags & kOutFlagDisplayMessage) != 0, !c.message.empty());
        if (c.operation != Operation::kDisposeWorld) {
            EXPECT_FALSE(result.out.out_flags & kOutFlagRenderSucceeded);
        }
        if (c.output == Output::kUntouched) {
            EXPECT_TRUE(SamePixels(output, as_given));
        } else if (c.output == Output::kInputCopy) {
            EXPECT_TRUE(SamePixels(output, scene.layer));
        }
        const LeftOver left = Difference(scene.host.accounting(), before);
        EXPECT_EQ(left, LeftOver{}) << Describe(left);
    }
}

// Our host answers every release; a host whose broker is gone by the time the render gives
// its services back gets "Error releasing suite." and 516, and the later releases are skipped.
TEST_P(RenderFaultsTest, AReleaseWithoutBrokerFailsTheRender) {
    RenderScene scene(depth());
    OwnedWorld output = scene.MakeOutput();
    std::vector<ParamDef> params = scene.effect.params();
    params[kInputLayerParam].u.layer = scene.layer.world();
    std::vector<ParamDef*> pointers;
    for (ParamDef& def : params) pointers.push_back(&def);

    const Accounting before = scene.host.accounting();
    CallRecords call(scene.host, {}, scene.effect.global_data());
    // The colour estimation reports progress (on whichever of the host's threads runs its
    // rows) well after the services were acquired, and long before they are released.
    scene.host.SetProgressCallback([&](int32_t, int32_t) {
        call.in.broker = nullptr;
        return true;
    });
    const HostError error = scene.module.filter_main()(kCommandRender, &call.in, &call.out,
                                                       pointers.data(), output.get(), nullptr);
    scene.host.SetProgressCallback({});

    EXPECT_EQ(error, kHostErrorServiceUnavailable);
    EXPECT_EQ(call.message(), "Error releasing suite.");
    EXPECT_TRUE(call.out.out_flags & kOutFlagDisplayMessage);
    // Without a broker nothing can be given back; everything else was.
    EXPECT_EQ(Difference(scene.host.accounting(), before), LeftOver{.services = 7});
}

// The distance buffer is the last thing the render unlocks and disposes of.
bool IsDistanceBufferGiveBack(Operation operation, int64_t nth, int64_t calls_of_kind) {
    return (operation == Operation::kUnlockHandle || operation == Operation::kDisposeHandle) &&
           nth == calls_of_kind;
}

// Failures in the teardown come after the success flag was set.
bool FailsInTeardown(Operation operation, int64_t nth, int64_t calls_of_kind) {
    return operation == Operation::kDisposeWorld ||
           IsDistanceBufferGiveBack(operation, nth, calls_of_kind);
}

// Every stage, both groups of strokes and the blend, so that every kind of host call occurs.
void UseEverything(RenderScene& scene) {
    scene.SetSlider(kEdgeThresholdParam, 0.5);
    scene.SetSlider(kEdgeThinParam, -1);
    scene.SetSlider(kEdgeFeatherParam, 1);
    scene.SetSlider(kBlendWithOriginalParam, 0.25);
    scene.effect.SetValue(kCleanupSlots[0].path, kStrokeLine);
    scene.effect.SetValue(kCleanupSlots[8].path, kStrokeLine);
}

struct SweepScene {
    const char* what;
    std::function<void(RenderScene&)> arrange;
};

const SweepScene kSweepScenes[] = {
    {"two paths", UseEverything},
    {"a single path",
     [](RenderScene& scene) {
         UseEverything(scene);
         UseSinglePath(scene);
     }},
    {"no usable path",
     [](RenderScene& scene) {
         UseEverything(scene);
         scene.SetPaths(kNoPath, kOpenLine);
     }},
};

class Sweep {
public:
    Sweep(RenderScene& scene, const std::array<int64_t, kOperationCount>& clean_calls)
        : scene_(scene), clean_calls_(clean_calls) {}

    // Renders with fail() planned and checks the outcome against the call that failed.
    template <class Plan>
    void RenderFailing(Plan fail) {
        OwnedWorld output = scene_.MakeOutput();
        const Accounting before = scene_.host.accounting();
        scene_.host.ResetCallCounts();
        fail(scene_.host);
        const CallResult result = scene_.Render(output);
        const std::vector<Operation> failed = scene_.host.injected_faults();
        scene_.host.ClearFaults();
        ++renders_;

        ASSERT_EQ(failed.size(), 1u);
        const Operation operation = failed[0];
        const auto k = static_cast<std::size_t>(operation);
        const int64_t nth = ++failed_so_far_[k];
        SCOPED_TRACE(std::string(OperationName(operation)) + " " + std::to_string(nth) + " of " +
                     std::to_string(clean_calls_[k]));
        EXPECT_NE(result.error, 0);
        if (!FailsInTeardown(operation, nth, clean_calls_[k])) {
            EXPECT_FALSE(result.out.out_flags & kOutFlagRenderSucceeded);
        }
        const LeftOver left = Difference(scene_.host.accounting(), before);
        EXPECT_EQ(left, LeftOver{}) << Describe(left);
    }

    int64_t renders() const { return renders_; }
    int64_t failed_calls(Operation operation) const {
        return failed_so_far_[static_cast<std::size_t>(operation)];
    }

private:
    RenderScene& scene_;
    const std::array<int64_t, kOperationCount>& clean_calls_;
    std::array<int64_t, kOperationCount> failed_so_far_{};
    int64_t renders_ = 0;
};

TEST_P(RenderFaultsTest, FailingEachHostCallInTurnNeverSucceedsAndLeaksNothing) {
    for (const SweepScene& scene_kind : kSweepScenes) {
        SCOPED_TRACE(scene_kind.what);
        RenderScene scene(depth(), {.threads = 2});
        scene_kind.arrange(scene);

        OwnedWorld clean_output = scene.MakeOutput();
        scene.host.ResetCallCounts();
        ASSERT_EQ(scene.Render(clean_output).error, 0);
        const int64_t render_calls = scene.host.CallCount();
        std::array<int64_t, kOperationCount> clean_calls{};
        for (std::size_t k = 0; k < kOperationCount; ++k) {
            clean_calls[k] = scene.host.CallCount(static_cast<Operation>(k));
        }

        // Every host call of the render in turn, in the render's order.
        Sweep sweep(scene, clean_calls);
        for (int64_t n = 1; n <= render_calls; ++n) {
            SCOPED_TRACE("host call " + std::to_string(n) + " of " + std::to_string(render_calls));
            sweep.RenderFailing([n](Host& host) { host.FailNthCall(n, kFault); });
        }
        // The host's count of all calls leaves the abort check to its own control, yet the
        // strokes and the band act on it: it is swept too.
        const int64_t abort_checks = clean_calls[static_cast<std::size_t>(Operation::kAbortCheck)];
        for (int64_t n = 1; n <= abort_checks; ++n) {
            sweep.RenderFailing(
                [n](Host& host) { host.FailNthCall(Operation::kAbortCheck, n, kFault); });
        }

        EXPECT_EQ(sweep.renders(), render_calls + abort_checks);
        for (std::size_t k = 0; k < kOperationCount; ++k) {
            const auto operation = static_cast<Operation>(k);
            if (CountsAsHostCall(operation) || operation == Operation::kAbortCheck) {
                EXPECT_EQ(sweep.failed_calls(operation), clean_calls[k])
                    << OperationName(operation);
            }
        }
    }
}

}  // namespace
}  // namespace halvex::test
