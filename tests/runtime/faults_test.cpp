// Planned faults: the n-th of all host calls or of one operation fails with a given code; the
// abort check fires after n calls; progress is recorded and can cancel.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "halvex/runtime/call_records.h"
#include "halvex/runtime/host.h"

namespace halvex::runtime {
namespace {

class FaultsTest : public testing::Test {
protected:
    Host host;
    CallRecords call{host, {}};
    const HostUtilityCallbacks& utils = *call.in.utils;
    HostEffectRef ref = call.in.effect_ref;
};

TEST_F(FaultsTest, TheNthOfAllHostCallsFailsWithTheCodeGiven) {
    host.FailNthCall(2, 77);
    HostMemHandle handle = utils.new_handle(4);  // call 1
    World world{};
    EXPECT_EQ(utils.new_world(ref, 2, 2, 0, &world), 77);  // call 2: fails, makes nothing
    EXPECT_EQ(world.data, nullptr);
    EXPECT_EQ(utils.new_world(ref, 2, 2, 0, &world), kHostErrorNone);  // call 3
    // Lock and lookup have no failure the effect is told to expect: not counted.
    utils.lock_handle(handle);
    call.in.string_lookup(0, 0, 0, 0);
    call.in.abort_check(ref);
    EXPECT_EQ(host.CallCount(), 3);
    EXPECT_EQ(host.CallCount(Operation::kNewWorld), 2);
    EXPECT_EQ(host.CallCount(Operation::kLockHandle), 1);

    utils.unlock_handle(handle);
    utils.dispose_handle(handle);
    utils.dispose_world(ref, &world);
    EXPECT_TRUE(host.accounting().EffectHoldsNothing());
}

TEST_F(FaultsTest, TheNthCallOfOneOperationFails) {
    host.FailNthCall(Operation::kDisposeWorld, 1, 5);
    host.FailNthCall(Operation::kNewHandle, 2, 4);
    host.FailNthCall(Operation::kLockHandle, 1, 1);
    World world{};
    ASSERT_EQ(utils.new_world(ref, 2, 2, 0, &world), kHostErrorNone);
    // The effect sees the failure, but what it gave back is gone: a sweep over every call
    // can still expect nothing to be left.
    EXPECT_EQ(utils.dispose_world(ref, &world), 5);
    EXPECT_EQ(host.accounting().live_worlds, 0);

    HostMemHandle first = utils.new_handle(8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(utils.new_handle(8), nullptr);
    EXPECT_EQ(utils.lock_handle(first), nullptr);
    EXPECT_EQ(host.accounting().locked_handles, 0);
    utils.dispose_handle(first);
    EXPECT_TRUE(host.accounting().EffectHoldsNothing());
}

TEST_F(FaultsTest, AFailedAcquisitionLeavesThePointerUntouched) {
    host.FailNthCall(Operation::kAcquireService, 1, 9);
    const void* table = nullptr;
    EXPECT_EQ(call.in.broker->acquire(HOST_MASK_SERVICE, 1, &table), 9);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(host.accounting().acquired_services, 0);
}

TEST_F(FaultsTest, CountsStartAgainAndFaultsCanBeCleared) {
    char buffer[8];
    utils.copy_message(buffer, sizeof buffer, "a");
    host.ResetCallCounts();
    host.FailNthCall(1, 3);
    host.ClearFaults();
    EXPECT_EQ(utils.copy_message(buffer, sizeof buffer, "a"), kHostErrorNone);
    EXPECT_EQ(host.CallCount(), 1);
}

TEST_F(FaultsTest, TheAbortCheckFiresAfterNCallsAndCancelsTheHost) {
    host.AbortAfter(2);
    EXPECT_EQ(call.in.abort_check(ref), kHostErrorNone);
    EXPECT_EQ(call.in.abort_check(ref), kHostErrorNone);
    EXPECT_EQ(host.cancel_code(), kHostErrorNone);
    EXPECT_EQ(call.in.abort_check(ref), kHostErrorInterrupted);
    EXPECT_EQ(call.in.abort_check(ref), kHostErrorInterrupted);
    EXPECT_EQ(host.cancel_code(), kHostErrorInterrupted);
    EXPECT_EQ(call.in.progress(ref, 1, 2), kHostErrorInterrupted);
    host.ClearFaults();
    EXPECT_EQ(call.in.abort_check(ref), kHostErrorNone);
    EXPECT_EQ(call.in.progress(ref, 1, 2), kHostErrorNone);
}

TEST_F(FaultsTest, AbortWithACodeOfItsOwn) {
    host.AbortAfter(0, 1234);
    EXPECT_EQ(call.in.abort_check(ref), 1234);
}

TEST_F(FaultsTest, ProgressIsRecordedAndForwarded) {
    std::vector<std::pair<int32_t, int32_t>> seen;
    host.SetProgressCallback([&](int32_t base, int32_t total) {
        seen.emplace_back(base, total);
        return base < 20;
    });
    EXPECT_EQ(call.in.progress(ref, 10, 70), kHostErrorNone);
    EXPECT_EQ(host.last_progress().base, 10);
    EXPECT_EQ(host.last_progress().total, 70);
    // A callback that answers false cancels, as a user would.
    EXPECT_EQ(call.in.progress(ref, 20, 70), kHostErrorInterrupted);
    EXPECT_EQ(host.cancel_code(), kHostErrorInterrupted);
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{10, 70}, {20, 70}}));
    EXPECT_EQ(host.last_progress().reports, 2);
}

TEST_F(FaultsTest, NoExceptionCrossesBackIntoTheModule) {
    host.SetProgressCallback([](int32_t, int32_t) -> bool { throw std::runtime_error("boom"); });
    EXPECT_EQ(call.in.progress(ref, 1, 2), kHostErrorBadCallbackParameter);
}

}  // namespace
}  // namespace halvex::runtime
