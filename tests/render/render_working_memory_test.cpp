// The render's distance buffer: its size for every layer the host can hand over, and the
// refusal of sizes that do not fit instead of a buffer that wrapped round to a small one.
#include "render/render_working_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "halvex/runtime/call_records.h"
#include "halvex/runtime/host.h"

namespace halvex {
namespace {

using runtime::CallRecords;
using runtime::Host;
using runtime::Operation;

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

TEST(DistanceBuffer, SizeIsFourBytesAPixelIn64Bits) {
    struct Case {
        int32_t width, height;
        bool fits;
        uint64_t bytes;
    };
    const Case cases[] = {
        {0, 0, true, 0},
        {48, 48, true, 9216},
        // W x H = 2^31 is negative as a 32-bit product; here it is 8 GiB.
        {65536, 32768, true, uint64_t{1} << 33},
        {kMax, 1, true, uint64_t{kMax} * 4},
        // (2^31 - 1)^2 x 4 is beyond 2^63.
        {kMax, kMax, false, 0},
        {-1, 16, false, 0},
        {16, -1, false, 0},
    };
    for (const Case& c : cases) {
        uint64_t bytes = 0;
        EXPECT_EQ(DistanceBufferBytes(c.width, c.height, bytes), c.fits)
            << c.width << " x " << c.height;
        if (c.fits) {
            EXPECT_EQ(bytes, c.bytes) << c.width << " x " << c.height;
        }
    }
}

TEST(DistanceBuffer, ASizeThatDoesNotFitIsRefusedWithoutAskingTheHost) {
    Host host;
    CallRecords call(host, {});
    WorkingMemory memory;
    EXPECT_EQ(MakeDistanceBuffer(&call.in, kMax, kMax, memory), kHostErrorOutOfMemory);
    EXPECT_EQ(memory.distance_handle, nullptr);
    EXPECT_EQ(host.CallCount(Operation::kNewHandle), 0);
}

}  // namespace
}  // namespace halvex
