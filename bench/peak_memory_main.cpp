// halvex-bench-memory: the peak memory of whole 4K 16-bit renders, in a process of its own so
// that nothing else the benchmarks hold counts.
//
//     halvex-bench-memory [--threads=N] [--refined]
//
// The render may hold the input, the output, three intermediate worlds and the distance
// buffer (4 bytes a pixel), plus 10 % for everything else. The figure is the process's peak
// resident memory over two renders, frame after frame, less what the process held before the
// frame was made. Exits 1 when the peak is over the bound.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>

#include "bench_host.h"
#include "halvex/runtime/effect_instance.h"
#include "render_setup.h"
#include "synthetic_plate.h"

namespace halvex::bench {
namespace {

constexpr int32_t kRenders = 2;

// A "VmRSS:" or "VmHWM:" line of /proc/self/status, in bytes; -1 when it is missing.
int64_t StatusBytes(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, field.size(), field) == 0) {
            return std::stoll(line.substr(field.size())) * 1024;  // the kernel counts kB
        }
    }
    return -1;
}

// Sets the peak back to what is resident now, so that loading the module and setting up the
// effect never count as the render's.
void ResetPeak() {
    std::ofstream clear_refs("/proc/self/clear_refs");
    clear_refs << "5";
}

double MiB(int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

int Run(RenderCase render_case) {
    const FrameFormat format{k4KWidth, k4KHeight, runtime::Depth::k16};
    runtime::Host& host = BenchHost();
    host.SetMasks(PlateMasks(format.width, format.height));
    runtime::EffectInstance effect(host, BenchModule());
    SetUpRender(effect, render_case);

    ResetPeak();
    const int64_t before = StatusBytes("VmRSS:");
    runtime::OwnedWorld layer = MakePlate(host, format);
    runtime::OwnedWorld output = host.MakeWorld(format.width, format.height, format.depth);
    for (int32_t i = 0; i < kRenders; ++i) {
        const std::string failure = RenderFailure(effect.Render(layer.world(), output.world()));
        if (!failure.empty()) {
            std::fprintf(stderr, "halvex-bench-memory: %s\n", failure.c_str());
            return 2;
        }
    }
    const int64_t peak = StatusBytes("VmHWM:") - before;

    const int64_t world_bytes = format.PixelBytes();
    const int64_t distance_bytes = int64_t{format.width} * format.height * 4;
    const int64_t design = 2 * world_bytes + 3 * world_bytes + distance_bytes;
    const int64_t bound = design + design / 10;
    const bool within = peak <= bound;
    std::printf(
        "peak memory, render 4K 16-bit %s, %d threads: %.1f MiB "
        "(bound %.1f MiB: input, output, 3 worlds and the distance buffer %.1f MiB, "
        "+10 %%): %s, %.2f x the design\n",
        RenderCaseName(render_case), host.threads(), MiB(peak), MiB(bound), MiB(design),
        within ? "within" : "OVER", static_cast<double>(peak) / static_cast<double>(design));
    return within ? 0 : 1;
}

}  // namespace
}  // namespace halvex::bench

int main(int argc, char** argv) {
    using namespace halvex::bench;
    if (!TakeThreadsFlag(argc, argv)) return 2;
    RenderCase render_case = RenderCase::kDefault;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--refined") == 0) {
            render_case = RenderCase::kRefined;
        } else {
            std::fprintf(stderr, "usage: halvex-bench-memory [--threads=N] [--refined]\n");
            return 2;
        }
    }
    try {
        return Run(render_case);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "halvex-bench-memory: %s\n", error.what());
        return 2;
    }
}
