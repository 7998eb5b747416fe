// Two hundred frames in a row through one instance, as a sequence render or an artist
// scrubbing the timeline would send them: parameters and path modes change every frame and the
// masks move. After each frame the host holds nothing of the render's, and the process's resident
// memory stays flat.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "load_scene.h"

namespace halvex::load {
namespace {

using runtime::Accounting;
using runtime::CallResult;
using runtime::LoadedModule;

constexpr int32_t kFrames = 200;
constexpr int32_t kSettledFrame = 10;  // allocator pools and thread arenas are warm by now
constexpr double kResidentGrowthLimit = 0.05;

// A sanitizer's allocator keeps freed memory in quarantine and maps shadow memory as it goes,
// so the resident size grows by design there; LeakSanitizer checks for leaks instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentSizeMeansLeaks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kResidentSizeMeansLeaks = false;
#else
constexpr bool kResidentSizeMeansLeaks = true;
#endif
#else
constexpr bool kResidentSizeMeansLeaks = true;
#endif

int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t total_pages = 0;
    int64_t resident_pages = 0;
    statm >> total_pages >> resident_pages;
    return resident_pages * sysconf(_SC_PAGESIZE);
}

TEST(RenderSequence, TwoHundredVaryingFramesLeaveNothingBehindAndKeepMemoryFlat) {
    Host host({.threads = 4});
    host.SetMasks(LayerMasks());
    const LoadedModule module = LoadedModule::Load(HALVEX_MODULE_PATH);
    EffectInstance effect(host, module);
    ASSERT_TRUE(effect.GlobalSetup().ok());
    ASSERT_TRUE(effect.ParamsSetup().ok());

    // Both depths, each with its own output, made before the first frame so that they count
    // in the settled size.
    OwnedWorld layers[] = {MakeLayer(host, Depth::k8), MakeLayer(host, Depth::k16)};
    OwnedWorld outputs[] = {host.MakeWorld(kLayerSize, kLayerSize, Depth::k8),
                            host.MakeWorld(kLayerSize, kLayerSize, Depth::k16)};
    const Accounting after_setup = host.accounting();

    int64_t settled = 0;
    int64_t largest = 0;
    int32_t largest_frame = 0;
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        Apply(ParamsOfFrame(frame), effect);
        effect.settings().current_time = frame;
        // Every tenth frame at half resolution, as a host's proxy mode asks for it.
        const bool proxy = frame % 10 == 9;
        effect.settings().downsample_x = {1, proxy ? 2u : 1u};
        effect.settings().downsample_y = {1, proxy ? 2u : 1u};
        const std::size_t depth = static_cast<std::size_t>(frame % 2);

        const CallResult result = effect.Render(layers[depth].world(), outputs[depth].world());
        ASSERT_EQ(result.error, kHostErrorNone) << result.message();
        // Every mode but the map without certain background runs to the end.
        EXPECT_EQ((result.out.out_flags & kOutFlagRenderSucceeded) != 0, frame % 5 != 4);
        ASSERT_EQ(host.accounting(), after_setup) << "the render kept something of the host's";

        const int64_t resident = ResidentBytes();
        if (frame == kSettledFrame) settled = resident;
        if (frame >= kSettledFrame && resident > largest) {
            largest = resident;
            largest_frame = frame;
        }
    }
    if (kResidentSizeMeansLeaks) {
        EXPECT_LE(static_cast<double>(largest),
                  static_cast<double>(settled) * (1.0 + kResidentGrowthLimit))
            << "resident size " << settled << " bytes at frame " << kSettledFrame << ", " << largest
            << " at frame " << largest_frame;
    }
}

}  // namespace
}  // namespace halvex::load
