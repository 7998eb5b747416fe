// The per-call records: filled from the host and the settings, the current call of their
// thread while they live, and safe to use from several threads at once.
#include "halvex/runtime/call_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "halvex/runtime/host.h"

namespace halvex::runtime {
namespace {

TEST(CallRecords, CarryTheSettingsAndEveryCallback) {
    Host host;
    HostMemHandle global = reinterpret_cast<HostMemHandle>(&host);
    const CallSettings settings{.current_time = 48,
                                .time_step = 2,
                                .time_scale = 24,
                                .downsample_x = {1, 2},
                                .downsample_y = {-1, 4},
                                .render_quality = 0};
    CallRecords call(host, settings, global);
    EXPECT_EQ(call.in.current_time, 48);
    EXPECT_EQ(call.in.time_step, 2);
    EXPECT_EQ(call.in.time_scale, 24u);
    EXPECT_EQ(call.in.downsample_x.num, 1);
    EXPECT_EQ(call.in.downsample_x.den, 2u);
    EXPECT_EQ(call.in.downsample_y.num, -1);
    EXPECT_EQ(call.in.downsample_y.den, 4u);
    EXPECT_EQ(call.in.render_quality, 0);
    // The same handle in both records, as the effect's global setdown relies on.
    EXPECT_EQ(call.in.global_data, global);
    EXPECT_EQ(call.out.global_data, global);
    EXPECT_NE(call.in.effect_ref, nullptr);
    EXPECT_NE(call.in.broker, nullptr);
    for (auto callback :
         {reinterpret_cast<void*>(call.in.add_param), reinterpret_cast<void*>(call.in.abort_check),
          reinterpret_cast<void*>(call.in.progress), reinterpret_cast<void*>(call.in.string_load),
          reinterpret_cast<void*>(call.in.string_lookup),
          reinterpret_cast<void*>(call.in.string_release)}) {
        EXPECT_NE(callback, nullptr);
    }
    const auto* utilities = reinterpret_cast<void* const*>(call.in.utils);
    for (std::size_t i = 0; i < sizeof(HostUtilityCallbacks) / sizeof(void*); ++i) {
        EXPECT_NE(utilities[i], nullptr) << "utility " << i;
    }
    EXPECT_EQ(call.out.out_flags, 0u);
    EXPECT_EQ(call.message(), "");
}

TEST(CallRecords, TheMessageStopsAtTheBufferEvenWithoutTerminator) {
    Host host;
    CallRecords call(host, {});
    std::memset(call.out.return_msg, 'x', sizeof call.out.return_msg);
    EXPECT_EQ(call.message(), std::string(kReturnMessageSize, 'x'));
}

TEST(CallRecords, AddParamAppendsCopiesInOrder) {
    Host host;
    CallRecords call(host, {});
    ParamDef def{};
    def.id = 1;
    EXPECT_EQ(call.in.add_param(call.in.effect_ref, -1, &def), kHostErrorNone);
    def.id = 2;
    EXPECT_EQ(call.in.add_param(call.in.effect_ref, 2, &def), kHostErrorNone);  // the next index
    EXPECT_EQ(call.in.add_param(call.in.effect_ref, 7, &def), kHostErrorBadCallbackParameter);
    ASSERT_EQ(call.added_params().size(), 2u);
    EXPECT_EQ(call.added_params()[0].id, 1);
    EXPECT_EQ(call.added_params()[1].id, 2);
}

TEST(CallRecords, CallbacksWithoutEffectReferenceNeedACurrentCall) {
    Host host;
    const HostUtilityCallbacks* utils = nullptr;
    {
        CallRecords outer(host, {});
        utils = outer.in.utils;
        {
            Host other;
            CallRecords inner(other, {});
            HostMemHandle handle = utils->new_handle(4);
            EXPECT_EQ(other.accounting().live_handles, 1);
            EXPECT_EQ(host.accounting().live_handles, 0);
            utils->dispose_handle(handle);
        }
        // The outer call is current again once the inner one ends.
        HostMemHandle handle = utils->new_handle(4);
        EXPECT_EQ(host.accounting().live_handles, 1);
        utils->dispose_handle(handle);
    }
    EXPECT_EQ(utils->new_handle(4), nullptr);
    char buffer[4];
    EXPECT_EQ(utils->copy_message(buffer, sizeof buffer, "x"), kHostErrorBadCallbackParameter);
}

TEST(CallRecords, CallsOnSeveralThreadsShareOneHost) {
    Host host;
    constexpr int kThreads = 8;
    constexpr int kRounds = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            CallRecords call(host, {});
            const HostUtilityCallbacks& utils = *call.in.utils;
            for (int i = 0; i < kRounds; ++i) {
                HostMemHandle handle = utils.new_handle(16);
                utils.lock_handle(handle);
                World world{};
                utils.new_world(call.in.effect_ref, 3, 3, kNewWorldFlagDeep, &world);
                utils.unlock_handle(handle);
                utils.dispose_world(call.in.effect_ref, &world);
                utils.dispose_handle(handle);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(host.CallCount(), int64_t{kThreads} * kRounds * 5);
    EXPECT_TRUE(host.accounting().EffectHoldsNothing());
}

}  // namespace
}  // namespace halvex::runtime
