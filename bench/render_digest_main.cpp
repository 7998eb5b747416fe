// halvex-bench-digest: a digest of every benchmark render's output bytes, one line a case.
//
//     halvex-bench-digest [--threads=N] > before.txt     (then, after a change)
//     halvex-bench-digest [--threads=N] | diff before.txt -
//
// A change made for speed must leave every output byte as it was, at any thread count; the
// tests are the judge of that, and this compares the benchmark's own large frames as well.
// The masks of the plate's two closed paths are digested on their own too: the region map
// thresholds their coverage, so a render alone would hide a small change in the masks.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "bench_host.h"
#include "halvex/runtime/call_records.h"
#include "halvex/runtime/effect_instance.h"
#include "host/services.h"
#include "plate_cache.h"
#include "render_setup.h"

namespace halvex::bench {
namespace {

// FNV-1a over the pixels of every row, padding left out.
uint64_t Digest(const World& world) {
    uint64_t hash = 0xcbf29ce484222325ull;
    const auto row_size =
        static_cast<std::size_t>(world.width * runtime::PixelBytes(runtime::DepthOf(world)));
    for (int32_t y = 0; y < world.height; ++y) {
        const auto* row = static_cast<const unsigned char*>(world.data) + y * world.row_bytes;
        for (std::size_t i = 0; i < row_size; ++i) {
            hash = (hash ^ row[i]) * 0x100000001b3ull;
        }
    }
    return hash;
}

// The path's coverage, multiplied into an opaque world of the plate's size, as the host's mask
// service draws it.
uint64_t MaskDigest(const FrameFormat& format, int32_t path_id) {
    runtime::Host& host = BenchHost();
    host.SetMasks(PlateMasks(format.width, format.height));
    runtime::OwnedWorld world = host.MakeWorld(format.width, format.height, format.depth);
    const bool deep = format.depth == runtime::Depth::k16;
    for (int32_t y = 0; y < format.height; ++y) {
        for (int32_t x = 0; x < format.width; ++x) {
            if (deep) {
                world.At<Pixel16>(x, y).alpha = 32767;
            } else {
                world.At<Pixel8>(x, y).alpha = 255;
            }
        }
    }
    runtime::CallRecords call(host, {});
    const PathQueryService* query = nullptr;
    const MaskService* mask = nullptr;
    call.in.broker->acquire(HOST_PATH_QUERY_SERVICE, kPathQueryServiceVersion,
                            reinterpret_cast<const void**>(&query));
    call.in.broker->acquire(HOST_MASK_SERVICE, kMaskServiceVersion,
                            reinterpret_cast<const void**>(&mask));
    HostPathHandle path = nullptr;
    HostError error = query->checkout(call.in.effect_ref, path_id, 0, 1, 1, &path);
    if (error == kHostErrorNone) {
        error = mask->mask_with_path(call.in.effect_ref, &path, 0.0, 0.0, 0, 1.0, 1, world.get(),
                                     nullptr);
    }
    query->checkin(call.in.effect_ref, path_id, 0, path);
    call.in.broker->release(HOST_PATH_QUERY_SERVICE, kPathQueryServiceVersion);
    call.in.broker->release(HOST_MASK_SERVICE, kMaskServiceVersion);
    if (error != kHostErrorNone) {
        throw std::runtime_error("mask of path " + std::to_string(path_id) + " failed with " +
                                 std::to_string(error));
    }
    return Digest(world.world());
}

}  // namespace
}  // namespace halvex::bench

int main(int argc, char** argv) {
    using namespace halvex::bench;
    if (!TakeThreadsFlag(argc, argv) || argc != 1) {
        std::fprintf(stderr, "usage: halvex-bench-digest [--threads=N]\n");
        return 2;
    }
    try {
        for (const FrameFormat& format : BenchFormats()) {
            for (const RenderCase render_case : {RenderCase::kDefault, RenderCase::kRefined}) {
                Plate& plate = PlateFor(format);
                halvex::runtime::EffectInstance effect(BenchHost(), BenchModule());
                SetUpRender(effect, render_case);
                const std::string failure =
                    RenderFailure(effect.Render(plate.layer.world(), plate.output.world()));
                if (!failure.empty()) {
                    std::fprintf(stderr, "halvex-bench-digest: %s\n", failure.c_str());
                    return 1;
                }
                std::printf("render %s %s: %016llx\n", RenderCaseName(render_case),
                            format.Name().c_str(),
                            static_cast<unsigned long long>(Digest(plate.output.world())));
            }
        }
        DropPlate();
        for (const FrameFormat& format : BenchFormats()) {
            for (const int32_t path_id : {kInsidePath, kOutsidePath}) {
                std::printf("mask %d %s: %016llx\n", path_id, format.Name().c_str(),
                            static_cast<unsigned long long>(MaskDigest(format, path_id)));
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "halvex-bench-digest: %s\n", error.what());
        return 1;
    }
    return 0;
}
