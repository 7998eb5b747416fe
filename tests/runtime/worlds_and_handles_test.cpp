// Worlds and memory handles: sizes, depths, padded rows, pixel addresses, the accounting that
// shows what the effect still holds, and the memory the host keeps for the next of a size.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "halvex/runtime/call_records.h"
#include "halvex/runtime/host.h"

namespace halvex::runtime {
namespace {

TEST(Worlds, NewWorldHasTheSizeDepthAndPaddedRowsAskedFor) {
    Host host({.row_padding_bytes = 24});
    CallRecords call(host, {});
    const HostUtilityCallbacks& utils = *call.in.utils;
    World narrow{}, deep{};
    ASSERT_EQ(utils.new_world(call.in.effect_ref, 5, 3, 0, &narrow), kHostErrorNone);
    ASSERT_EQ(utils.new_world(call.in.effect_ref, 5, 3, kNewWorldFlagDeep, &deep), kHostErrorNone);

    EXPECT_EQ(narrow.width, 5);
    EXPECT_EQ(narrow.height, 3);
    EXPECT_EQ(narrow.row_bytes, 5 * 4 + 24);
    EXPECT_EQ(narrow.flags & kWorldFlagDeep, 0u);
    EXPECT_EQ(deep.row_bytes, 5 * 8 + 24);
    EXPECT_EQ(deep.flags & kWorldFlagDeep, kWorldFlagDeep);
    const auto* bytes = static_cast<const uint8_t*>(deep.data);
    for (int64_t i = 0; i < deep.row_bytes * 3; ++i) ASSERT_EQ(bytes[i], 0) << i;

    Pixel8* first8 = nullptr;
    Pixel16* first16 = nullptr;
    EXPECT_EQ(utils.pixel_address8(&narrow, nullptr, &first8), kHostErrorNone);
    EXPECT_EQ(first8, narrow.data);
    EXPECT_EQ(utils.pixel_address16(&deep, nullptr, &first16), kHostErrorNone);
    EXPECT_EQ(first16, deep.data);
    // The wrong depth, or a non-null reserved argument, gets no address.
    EXPECT_EQ(utils.pixel_address16(&narrow, nullptr, &first16), kHostErrorBadCallbackParameter);
    EXPECT_EQ(utils.pixel_address8(&narrow, &narrow, &first8), kHostErrorBadCallbackParameter);

    EXPECT_EQ(host.accounting().live_worlds, 2);
    EXPECT_EQ(host.accounting().live_bytes, (5 * 4 + 24) * 3 + (5 * 8 + 24) * 3);
    EXPECT_EQ(utils.dispose_world(call.in.effect_ref, &narrow), kHostErrorNone);
    EXPECT_EQ(utils.dispose_world(call.in.effect_ref, &deep), kHostErrorNone);
    EXPECT_EQ(narrow.data, nullptr);
    EXPECT_TRUE(host.accounting().EffectHoldsNothing());
}

TEST(Worlds, DisposeRefusesWorldsTheEffectDidNotMake) {
    Host host;
    OwnedWorld layer = host.MakeWorld(4, 4, Depth::k8);
    CallRecords call(host, {});
    World copy = layer.world();
    EXPECT_EQ(call.in.utils->dispose_world(call.in.effect_ref, &copy),
              kHostErrorBadCallbackParameter);
    World made{};
    ASSERT_EQ(call.in.utils->new_world(call.in.effect_ref, 2, 2, 0, &made), kHostErrorNone);
    World twice = made;
    EXPECT_EQ(call.in.utils->dispose_world(call.in.effect_ref, &made), kHostErrorNone);
    EXPECT_EQ(call.in.utils->dispose_world(call.in.effect_ref, &twice),
              kHostErrorBadCallbackParameter);
    EXPECT_EQ(host.accounting().host_worlds, 1);
    EXPECT_TRUE(host.accounting().EffectHoldsNothing());
}

TEST(Worlds, NewWorldRefusesSizesItCannotMake) {
    Host host;
    CallRecords call(host, {});
    World world{};
    EXPECT_EQ(call.in.utils->new_world(call.in.effect_ref, -1, 4, 0, &world),
              kHostErrorBadCallbackParameter);
    EXPECT_EQ(
        call.in.utils->new_world(call.in.effect_ref, 1 << 30, 1 << 30, kNewWorldFlagDeep, &world),
        kHostErrorOutOfMemory);
    EXPECT_EQ(world.data, nullptr);
    EXPECT_TRUE(host.accounting().EffectHoldsNothing());
}

TEST(Worlds, OwnedWorldsAreCountedApartAndFreedByScope) {
    Host host;
    {
        OwnedWorld layer = host.MakeWorld(3, 2, Depth::k16);
        OwnedWorld moved = std::move(layer);
        EXPECT_TRUE(layer.empty());
        EXPECT_EQ(moved.width(), 3);
        EXPECT_EQ(moved.depth(), Depth::k16);
        EXPECT_EQ(moved.world().row_bytes, 3 * 8 + host.options().row_padding_bytes);
        EXPECT_EQ(host.accounting().host_worlds, 1);
        EXPECT_EQ(host.accounting().live_worlds, 0);
    }
    EXPECT_EQ(host.accounting().host_worlds, 0);
}

TEST(Handles, LiveAndLockedHandlesAreCounted) {
    Host host;
    CallRecords call(host, {});
    const HostUtilityCallbacks& utils = *call.in.utils;
    HostMemHandle handle = utils.new_handle(8);
    ASSERT_NE(handle, nullptr);
    // The word is reachable through the handle without a lock, and starts at zero.
    EXPECT_EQ(*static_cast<uint64_t*>(*handle), 0u);
    EXPECT_EQ(host.accounting().live_handles, 1);
    EXPECT_EQ(host.accounting().live_bytes, 8);

    void* memory = utils.lock_handle(handle);
    EXPECT_EQ(memory, *handle);
    EXPECT_EQ(utils.lock_handle(handle), memory);  // locks nest
    EXPECT_EQ(host.accounting().locked_handles, 1);
    EXPECT_EQ(utils.unlock_handle(handle), kHostErrorNone);
    EXPECT_EQ(host.accounting().locked_handles, 1);
    EXPECT_EQ(utils.unlock_handle(handle), kHostErrorNone);
    EXPECT_EQ(host.accounting().locked_handles, 0);
    EXPECT_EQ(utils.unlock_handle(handle), kHostErrorBadCallbackParameter);

    EXPECT_EQ(utils.dispose_handle(handle), kHostErrorNone);
    EXPECT_EQ(utils.dispose_handle(handle), kHostErrorBadCallbackParameter);
    EXPECT_TRUE(host.accounting().EffectHoldsNothing());
}

TEST(Handles, DisposingALockedHandleReleasesItsLock) {
    Host host;
    CallRecords call(host, {});
    HostMemHandle handle = call.in.utils->new_handle(64 * 64 * 4);
    ASSERT_NE(call.in.utils->lock_handle(handle), nullptr);
    EXPECT_EQ(call.in.utils->dispose_handle(handle), kHostErrorNone);
    EXPECT_TRUE(host.accounting().EffectHoldsNothing());
}

TEST(Handles, NoHandleWhenMemoryIsShort) {
    Host host;
    CallRecords call(host, {});
    EXPECT_EQ(call.in.utils->new_handle(uint64_t{1} << 41), nullptr);
    // A 32-bit size product gone negative arrives as a huge unsigned size.
    EXPECT_EQ(call.in.utils->new_handle(static_cast<uint64_t>(int64_t{-4})), nullptr);
    EXPECT_TRUE(host.accounting().EffectHoldsNothing());
}

// Whether every byte of a block is zero; the index of the first that is not, otherwise.
std::string FirstNonZero(const void* data, int64_t bytes) {
    const auto* begin = static_cast<const uint8_t*>(data);
    for (int64_t i = 0; i < bytes; ++i) {
        if (begin[i] != 0) return "byte " + std::to_string(i) + " is " + std::to_string(begin[i]);
    }
    return "all zero";
}

// The memory a freed world leaves comes back for the next world of its size, of either depth,
// zeroed again on the host's threads however it was written, and counts only while it is
// lent out. 512 x 512 8-bit and 256 x 512 16-bit worlds both take 512 rows of 2048 + 32 bytes.
TEST(KeptMemory, AFreedWorldsMemoryComesBackZeroedForTheNextWorldOfItsSize) {
    constexpr int64_t kBytes = (2048 + 32) * 512;
    struct Case {
        const char* name;
        bool guarded;
        int32_t threads;
    };
    const Case cases[] = {{"plain, one thread", false, 1},
                          {"plain, four threads", false, 4},
                          {"guarded, four threads", true, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host({.threads = c.threads, .row_padding_bytes = 32, .guard_worlds = c.guarded});
        CallRecords call(host, {});
        const HostUtilityCallbacks& utils = *call.in.utils;
        World first{};
        ASSERT_EQ(utils.new_world(call.in.effect_ref, 512, 512, 0, &first), kHostErrorNone);
        // A guarded world's padding must stay zero; a plain one is written through and through.
        for (int32_t y = 0; y < 512; ++y) {
            std::memset(static_cast<uint8_t*>(first.data) + y * first.row_bytes, 0xA7,
                        c.guarded ? 2048 : 2080);
        }
        void* const kept = first.data;
        ASSERT_EQ(utils.dispose_world(call.in.effect_ref, &first), kHostErrorNone);
        EXPECT_EQ(host.accounting(), Accounting{});

        World second{};
        ASSERT_EQ(utils.new_world(call.in.effect_ref, 256, 512, kNewWorldFlagDeep, &second),
                  kHostErrorNone);
        EXPECT_EQ(second.data, kept);
        EXPECT_EQ(FirstNonZero(second.data, kBytes), "all zero");
        EXPECT_EQ(host.accounting().live_bytes, kBytes);
        ASSERT_EQ(utils.dispose_world(call.in.effect_ref, &second), kHostErrorNone);
        EXPECT_TRUE(host.accounting().EffectHoldsNothing());
    }
}

// Large blocks are cleared in whole cache lines where they can be, and byte by byte at their
// ends. Under guards this world's rows end at a page and so begin 16 bytes short of a line:
// 2100 rows of 1025 8-bit pixels and 32 bytes of padding, 8,677,200 bytes.
TEST(KeptMemory, ALargeWorldIsClearedFromItsFirstByteToItsLast) {
    Host host({.threads = 4, .row_padding_bytes = 32, .guard_worlds = true});
    CallRecords call(host, {});
    const HostUtilityCallbacks& utils = *call.in.utils;
    World first{};
    ASSERT_EQ(utils.new_world(call.in.effect_ref, 1025, 2100, 0, &first), kHostErrorNone);
    for (int32_t y = 0; y < 2100; ++y) {
        std::memset(static_cast<uint8_t*>(first.data) + y * first.row_bytes, 0xA7, 1025 * 4);
    }
    ASSERT_EQ(utils.dispose_world(call.in.effect_ref, &first), kHostErrorNone);
    World second{};
    ASSERT_EQ(utils.new_world(call.in.effect_ref, 1025, 2100, 0, &second), kHostErrorNone);
    EXPECT_EQ(FirstNonZero(second.data, second.row_bytes * 2100), "all zero");
    ASSERT_EQ(utils.dispose_world(call.in.effect_ref, &second), kHostErrorNone);
}

// Handles keep their promise of zeroed memory in the same way; this one is large enough to lie
// on large pages, and ends 57 bytes into a cache line.
TEST(KeptMemory, AFreedHandlesMemoryComesBackZeroedForTheNextHandleOfItsSize) {
    constexpr uint64_t kBytes = (uint64_t{9} << 20) + 12345;
    Host host({.threads = 4});
    CallRecords call(host, {});
    const HostUtilityCallbacks& utils = *call.in.utils;
    HostMemHandle first = utils.new_handle(kBytes);
    ASSERT_NE(first, nullptr);
    void* const kept = utils.lock_handle(first);
    std::memset(kept, 0x5C, kBytes);
    ASSERT_EQ(utils.dispose_handle(first), kHostErrorNone);
    EXPECT_TRUE(host.accounting().EffectHoldsNothing());

    HostMemHandle second = utils.new_handle(kBytes);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(*second, kept);
    EXPECT_EQ(FirstNonZero(*second, static_cast<int64_t>(kBytes)), "all zero");
    EXPECT_EQ(host.accounting().live_bytes, static_cast<int64_t>(kBytes));
    ASSERT_EQ(utils.dispose_handle(second), kHostErrorNone);
    EXPECT_TRUE(host.accounting().EffectHoldsNothing());
}

}  // namespace
}  // namespace halvex::runtime
