// The guards around worlds: a write outside a world kills the process that made it, naming the
// world and where the write landed, and a world written only inside its pixels goes quietly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "halvex/runtime/call_records.h"
#include "halvex/runtime/host.h"

namespace halvex::runtime {
namespace {

uint8_t* Bytes(const World& world) { return static_cast<uint8_t*>(world.data); }

int32_t PageBytes() { return static_cast<int32_t>(sysconf(_SC_PAGESIZE)); }

// Makes a guarded world, lets stray_write loose on it and frees it, the way its maker would:
// dispose_world for the effect's worlds, the end of its scope for the host's own.
void MakeWriteAndFree(bool made_by_effect, int32_t width, int32_t height, Depth depth,
                      int32_t padding, void (*stray_write)(const World&)) {
    Host host({.row_padding_bytes = padding, .guard_worlds = true});
    if (made_by_effect) {
        CallRecords call(host, {});
        World world{};
        const uint32_t flags = depth == Depth::k16 ? uint32_t{kNewWorldFlagDeep} : 0u;
        if (call.in.utils->new_world(call.in.effect_ref, width, height, flags, &world) != 0) return;
        stray_write(world);
        call.in.utils->dispose_world(call.in.effect_ref, &world);
    } else {
        OwnedWorld world = host.MakeWorld(width, height, depth);
        stray_write(world.world());
    }
}

struct StrayWrite {
    const char* fault;
    bool made_by_effect;
    int32_t width;
    int32_t height;
    Depth depth;
    int32_t padding;
    void (*write)(const World&);
    std::string report;
};

TEST(WorldGuardDeathTest, AWriteOutsideAWorldKillsTheProcessNamingTheWorld) {
    // Guard bytes must change to show: every stray write stores a non-zero byte.
    const std::vector<StrayWrite> cases = {
        {"one pixel past the last row, no padding: the trailing guard page", true, 5, 3, Depth::k16,
         0, [](const World& w) { Bytes(w)[3 * w.row_bytes] = 0x7F; },
         "5 x 3 16-bit world from new_world hit the guard page at byte offset 0 past the end of "
         "its last row"},
        {"one pixel past the last row, into its padding", false, 5, 3, Depth::k8, 32,
         [](const World& w) { std::memset(Bytes(w) + 2 * w.row_bytes + 5 * 4, 0x7F, 4); },
         "5 x 3 8-bit world from MakeWorld changed row 2, byte offset 20 .padding past its 20 "
         "bytes of pixels.; 4 guard bytes changed in all"},
        {"rows run one pixel too far, into every row's padding", true, 5, 3, Depth::k16, 24,
         [](const World& w) {
             for (int32_t y = 0; y < w.height; ++y) {
                 std::memset(Bytes(w) + y * w.row_bytes + 5 * 8, 0x7F, 8);
             }
         },
         "5 x 3 16-bit world from new_world changed row 0, byte offset 40 .padding past its 40 "
         "bytes of pixels.; 24 guard bytes changed in all"},
        {"one pixel before the first, into the slack", true, 5, 3, Depth::k8, 32,
         [](const World& w) { std::memset(Bytes(w) - 4, 0x7F, 4); },
         "5 x 3 8-bit world from new_world changed byte offset -4 from its first pixel; 4 guard "
         "bytes changed in all"},
        // A zero in the slack shows as well as any other value there.
        {"a zero before the first pixel", false, 5, 3, Depth::k16, 32,
         [](const World& w) { Bytes(w)[-1] = 0; },
         "5 x 3 16-bit world from MakeWorld changed byte offset -1 from its first pixel; 1 guard "
         "byte changed in all"},
        // Rows of whole pages leave no slack: the leading guard page is right before them.
        {"before the first pixel of a world filling one page: the leading guard page", true,
         PageBytes() / 4, 1, Depth::k8, 0, [](const World& w) { Bytes(w)[-1] = 0x7F; },
         std::to_string(PageBytes() / 4) +
             " x 1 8-bit world from new_world hit the guard page at byte offset -1 from its "
             "first pixel"},
    };
    for (const StrayWrite& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_DEATH(
            MakeWriteAndFree(c.made_by_effect, c.width, c.height, c.depth, c.padding, c.write),
            c.report);
    }
}

// A freed world's memory waits for the next world of its size (both of these take 512 rows of
// 2048 + 32 bytes). Waiting, it faults at any access, naming the freed world; lent again, its
// guards watch the new world.
TEST(WorldGuardDeathTest, MemoryKeptForTheNextWorldStaysGuarded) {
    struct KeptWorldFault {
        const char* fault;
        void (*write)(const World& freed, const World& next);  // next is empty until made
        bool make_next;
        std::string report;
    };
    const std::vector<KeptWorldFault> cases = {
        {"a write through a pointer kept past the world's disposal",
         [](const World& freed, const World&) { Bytes(freed)[5 * freed.row_bytes + 7] = 0x7F; },
         false,
         "an access to the 512 x 512 8-bit world from new_world after it was freed, at byte "
         "offset 10407 from its first pixel"},
        {"the next world of the size writes into its padding",
         [](const World&, const World& next) { Bytes(next)[next.row_bytes - 1] = 0x7F; }, true,
         "256 x 512 16-bit world from new_world changed row 0, byte offset 2079 .padding past "
         "its 2048 bytes of pixels.; 1 guard byte changed in all"},
    };
    for (const KeptWorldFault& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_DEATH(
            {
                Host host({.row_padding_bytes = 32, .guard_worlds = true});
                CallRecords call(host, {});
                const HostUtilityCallbacks& utils = *call.in.utils;
                World first{};
                World next{};
                if (utils.new_world(call.in.effect_ref, 512, 512, 0, &first) != 0) return;
                const World freed = first;
                utils.dispose_world(call.in.effect_ref, &first);
                if (c.make_next &&
                    (utils.new_world(call.in.effect_ref, 256, 512, kNewWorldFlagDeep, &next) != 0 ||
                     next.data != freed.data)) {
                    return;
                }
                c.write(freed, next);
                if (c.make_next) utils.dispose_world(call.in.effect_ref, &next);
            },
            c.report);
    }
}

// Every byte of every pixel, first to last, written and the world freed: the guards are quiet,
// and the accounting is the same as without them.
TEST(WorldGuard, WorldsWrittenOnlyInsideTheirPixelsAreFreedQuietly) {
    struct Shape {
        int32_t width;
        int32_t height;
        Depth depth;
        int32_t padding;
    };
    const std::vector<Shape> shapes = {
        {5, 3, Depth::k8, 32},
        {5, 3, Depth::k16, 0},
        {0, 4, Depth::k8, 32},
        {4, 0, Depth::k16, 32},
        {PageBytes() / 4, 1, Depth::k8, 0},
        {3840, 2160, Depth::k16, 32},  // a 4K 16-bit frame
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        Host host({.row_padding_bytes = s.padding, .guard_worlds = true});
        CallRecords call(host, {});
        World made{};
        const uint32_t flags = s.depth == Depth::k16 ? uint32_t{kNewWorldFlagDeep} : 0u;
        ASSERT_EQ(call.in.utils->new_world(call.in.effect_ref, s.width, s.height, flags, &made),
                  kHostErrorNone);
        {
            OwnedWorld owned = host.MakeWorld(s.width, s.height, s.depth);
            const int64_t pixel_bytes = s.width * PixelBytes(s.depth);
            for (World* world : {&made, owned.get()}) {
                for (int32_t y = 0; y < s.height; ++y) {
                    std::memset(Bytes(*world) + y * world->row_bytes, 0xFF,
                                static_cast<std::size_t>(pixel_bytes));
                }
            }
            EXPECT_EQ(host.accounting().live_bytes,
                      std::max<int64_t>((pixel_bytes + s.padding) * s.height, 1));
        }
        EXPECT_EQ(call.in.utils->dispose_world(call.in.effect_ref, &made), kHostErrorNone);
        EXPECT_EQ(host.accounting(), Accounting{});
    }
}

}  // namespace
}  // namespace halvex::runtime
