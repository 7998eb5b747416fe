// halvex-bench-digest: a digest of every benchmark render's output bytes, one line a case.
//
//     halvex-bench-digest [--threads=N] > before.txt     (then, after a change)
//     halvex-bench-digest [--threads=N] | diff before.txt -
//
// A change made for speed must leave every output byte as it was, at any thread count; the
// tests are the judge of that, and this compares the benchmark's own large frames as well.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "bench_host.h"
#include "halvex/runtime/effect_instance.h"
#include "plate_cache.h"
#include "render_setup.h"

namespace halvex::bench {
namespace {

// FNV-1a over the pixels of every row, padding left out.
uint64_t Digest(const World& world) {
    uint64_t hash = 0xcbf29ce484222325ull;
    const auto row_size = static_cast<std::size_t>(world.width * runtime::PixelBytes(runtime::DepthOf(world)));
    for (int32_t y = 0; y < world.height; ++y) {
        const auto* row = static_cast<const unsigned char*>(world.data) + y * world.row_bytes;
        for (std::size_t i = 0; i < row_size; ++i) {
            hash = (hash ^ row[i]) * 0x100000001b3ull;
        }
    }
    return hash;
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
    } catch (const std::exception& error) {
        std::fprintf(stderr, "halvex-bench-digest: %s\n", error.what());
        return 1;
    }
    return 0;
}
