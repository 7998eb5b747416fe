// The panel update through the loaded module: which controls it enables for the chosen paths,
// read back from what the host's parameter-utility service was shown, and its error rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "halvex/runtime/effect_instance.h"
#include "halvex/runtime/host.h"
#include "halvex/runtime/loader.h"
#include "halvex/runtime/mask.h"
#include "params/param_indices.h"

namespace halvex {
namespace {

using runtime::EffectInstance;
using runtime::Host;
using runtime::LoadedModule;
using runtime::Operation;
using runtime::PolygonMask;

// Path identifiers of the layer's masks (mask n answers to identifier n).
constexpr int32_t kNoPath = 0;
// An identifier is the mask's place in the list given to SetMasks in SetUp, counted from 1, so
// reordering that list changes what these constants mean.
constexpr int32_t kClosedSquare = 1;
constexpr int32_t kOtherClosedSquare = 2;
constexpr int32_t kOpenLine = 3;
// SetUp defines three masks, so 9 names none of them. It stands for a path that a parameter still
// refers to although the layer doesn't have it.
constexpr int32_t kMissingPath = 9;

constexpr HostError kHostFault = 1234;

// Two states are enough because a control's disabled bit and collapsed bit are expected to change
// together; IsShown fails a control that has just one of them set.
enum class Shown { kEnabled, kDisabledAndFolded };

const char* Describe(Shown shown) {
    return shown == Shown::kEnabled ? "enabled" : "disabled and folded";
}

class PanelUpdateTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so no case is judged on an effect
    // that wasn't set up.
    void SetUp() override {
        host.SetMasks({
            PolygonMask("square", {{4, 4}, {12, 4}, {12, 12}, {4, 12}}),
            PolygonMask("other square", {{2, 2}, {14, 2}, {14, 14}, {2, 14}}),
            PolygonMask("line", {{1, 1}, {15, 8}}, /*closed=*/false),
        });
        ASSERT_EQ(effect.GlobalSetup().error, 0);
        ASSERT_EQ(effect.ParamsSetup().error, 0);
    }

    void SetPrimaryPaths(int32_t inside, int32_t outside) {
        effect.SetValue(kForegroundInsideParam, inside);
        effect.SetValue(kBackgroundOutsideParam, outside);
    }

    // The state the host's panel shows for a control after the update, or fails the test
    // when the control was never updated or its two bits disagree.
    ::testing::AssertionResult IsShown(int32_t index, Shown expected) {
        const auto found = effect.panel().find(index);
        if (found == effect.panel().end()) {
            return ::testing::AssertionFailure() << "parameter " << index << " was not updated";
        }
        // The two bits live in different fields, disabled in ui_flags and collapsed in flags, so
        // both have to be read to know the state.
        const bool disabled = (found->second.ui_flags & kParamUiFlagDisabled) != 0;
        const bool collapsed = (found->second.flags & kParamFlagCollapsed) != 0;
        // A control that is disabled but not folded, or folded but still enabled, matches neither
        // value of Shown. It gets its own failure text, whichever state was expected.
        if (disabled != collapsed) {
            return ::testing::AssertionFailure() << "parameter " << index << ": disabled "
                                                 << disabled << " but collapsed " << collapsed;
        }
        const Shown shown = disabled ? Shown::kDisabledAndFolded : Shown::kEnabled;
        if (shown != expected) {
            return ::testing::AssertionFailure()
                   << "parameter " << index << " is " << Describe(shown) << ", expected "
                   << Describe(expected);
        }
        return ::testing::AssertionSuccess();
    }

    // The effect is built from the host and the module, so both must be declared before it.
    // Members are destroyed in reverse order, which ends the effect first.
    Host host;
    LoadedModule module = LoadedModule::Load(HALVEX_MODULE_PATH);
    EffectInstance effect{host, module};
};

// The count is of distinct closed paths, and the control is enabled when it is exactly one. An
// open or missing path adds nothing, and the same identifier on both sides counts once: 1 and 1
// enables the control, 1 and 2 disables it.
TEST_F(PanelUpdateTest, HighlightRadiusIsEnabledOnlyForASingleClosedPath) {
    struct Case {
        const char* what;
        int32_t inside, outside;
        Shown shown;
    };
    const Case cases[] = {
        {"inside closed, outside none", kClosedSquare, kNoPath, Shown::kEnabled},
        {"both closed and different", kClosedSquare, kOtherClosedSquare, Shown::kDisabledAndFolded},
        {"both naming the same closed path", kClosedSquare, kClosedSquare, Shown::kEnabled},
        {"inside open, outside none", kOpenLine, kNoPath, Shown::kDisabledAndFolded},
        {"inside open, outside closed", kOpenLine, kOtherClosedSquare, Shown::kEnabled},
        {"neither present", kNoPath, kMissingPath, Shown::kDisabledAndFolded},
    };
    // All cases run on one instance, and their expected states alternate between enabled and
    // disabled. A state left over from the previous update would therefore fail the next case.
    for (const Case& c : cases) {
        SetPrimaryPaths(c.inside, c.outside);
        ASSERT_EQ(effect.UpdateParamsUi().error, 0) << c.what;
        EXPECT_TRUE(IsShown(kSingleMaskHighlightRadiusParam, c.shown)) << c.what;
    }
}

// Here an open path is as good as a closed one, unlike for the highlight radius. What counts is
// that the identifier names a mask the layer has.
TEST_F(PanelUpdateTest, BrushControlsFollowWhetherTheGroupsPathExists) {
    struct Case {
        const char* what;
        int32_t slot;
        int32_t path;
        Shown shown;
    };
    const Case cases[] = {
        {"closed path", 0, kClosedSquare, Shown::kEnabled},
        {"open path", 5, kOpenLine, Shown::kEnabled},
        {"no path", 8, kNoPath, Shown::kDisabledAndFolded},
        {"a path that no longer exists", 15, kMissingPath, Shown::kDisabledAndFolded},
    };
    // The paths are all set before one single update, so that call has to decide each slot by its
    // own path and not by its neighbour's.
    for (const Case& c : cases) effect.SetValue(kCleanupSlots[c.slot].path, c.path);

    const auto host_params_before = effect.params();
    ASSERT_EQ(effect.UpdateParamsUi().error, 0);

    for (const Case& c : cases) {
        EXPECT_TRUE(IsShown(kCleanupSlots[c.slot].brush_radius, c.shown)) << c.what;
        EXPECT_TRUE(IsShown(kCleanupSlots[c.slot].brush_pressure, c.shown)) << c.what;
    }
    // Every eligible control is shown on every update, and only those.
    EXPECT_EQ(effect.panel().size(), 1u + 2u * kCleanupSlotCount);
    // The changes went to the host only through the service: its own records are as they were.
    for (int32_t i = 0; i < kParamCount; ++i) {
        EXPECT_EQ(effect.params()[i].ui_flags, host_params_before[i].ui_flags) << i;
        EXPECT_EQ(effect.params()[i].flags, host_params_before[i].flags) << i;
    }
    EXPECT_EQ(host.accounting().acquired_services, 0);
    EXPECT_EQ(host.accounting().checked_out_paths, 0);
}

TEST_F(PanelUpdateTest, AnErrorStopsTheUpdatesButTheServicesAreGivenBack) {
    struct Case {
        const char* what;
        Operation operation;
        // Counts calls of the operation from 1. Update 1 is the highlight radius, 2 and 3 belong
        // to slot 0, 4 and 5 to slot 1, so failing the sixth hits slot 2's radius and leaves five
        // controls updated.
        int64_t nth;
        // Not always the injected code: a failed acquire comes back as the service-unavailable
        // error with a message, while faults of the other two operations come back unchanged and
        // without one.
        HostError returned;
        std::size_t controls_updated;
        const char* message;
    };
    // Updates run: "Single Mask Highlight Radius", then radius and pressure of each group.
    const Case cases[] = {
        {"the path-query service cannot be acquired", Operation::kAcquireService, 2,
         kHostErrorServiceUnavailable, 0, "Error loading suite."},
        {"the inside path cannot be checked out", Operation::kPathCheckout, 1, kHostFault, 0, ""},
        {"the third group's \"Brush Radius\" is refused", Operation::kUpdateParamUi, 6, kHostFault,
         5, ""},
    };
    for (const Case& c : cases) {
        // A new instance for each case keeps controls updated in an earlier case out of the
        // panel() count below.
        EffectInstance fresh(host, module);
        ASSERT_EQ(fresh.GlobalSetup().error, 0);
        ASSERT_EQ(fresh.ParamsSetup().error, 0);
        fresh.SetValue(kCleanupSlots[2].path, kClosedSquare);
        // Setup's calls are cleared from the counters, so the comparison of acquires and releases
        // below covers the update alone.
        host.ResetCallCounts();
        host.FailNthCall(c.operation, c.nth, kHostFault);

        const auto result = fresh.UpdateParamsUi();
        // The host is shared by all cases, so a fault left armed could strike the next instance's
        // setup.
        host.ClearFaults();

        EXPECT_EQ(result.error, c.returned) << c.what;
        EXPECT_EQ(result.message(), c.message) << c.what;
        EXPECT_EQ(fresh.panel().size(), c.controls_updated) << c.what;
        // Only this case stops partway; the other two fail before the first control is updated.
        if (c.controls_updated == 5) {
            // The failing group's "Brush Pressure" and every later group were skipped.
            EXPECT_FALSE(fresh.panel().contains(kCleanupSlots[2].brush_pressure));
            EXPECT_FALSE(fresh.panel().contains(kCleanupSlots[3].brush_radius));
        }
        // The failed acquire is counted as a call but hands out nothing to release, so that case
        // expects one release fewer than acquires.
        EXPECT_EQ(host.CallCount(Operation::kReleaseService),
                  host.CallCount(Operation::kAcquireService) - (c.returned == 516 ? 1 : 0))
            << c.what;
        EXPECT_EQ(host.accounting().acquired_services, 0) << c.what;
        EXPECT_EQ(host.accounting().checked_out_paths, 0) << c.what;
    }
}

}  // namespace
}  // namespace halvex
