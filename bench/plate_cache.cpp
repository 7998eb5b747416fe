#include "plate_cache.h"

#include <memory>

#include "bench_host.h"

namespace halvex::bench {
namespace {

std::unique_ptr<Plate>& CurrentPlate() {
    static std::unique_ptr<Plate> plate;
    return plate;
}

}  // namespace

Plate& PlateFor(const FrameFormat& format) {
    runtime::Host& host = BenchHost();
    std::unique_ptr<Plate>& plate = CurrentPlate();
    const bool same = plate != nullptr && plate->format.width == format.width &&
                      plate->format.height == format.height && plate->format.depth == format.depth;
    if (!same) {
        plate.reset();
        plate = std::make_unique<Plate>(
            Plate{format, MakePlate(host, format),
                  host.MakeWorld(format.width, format.height, format.depth)});
    }
    // Set on every use: the stage benchmarks set the masks of their own frame in between.
    host.SetMasks(PlateMasks(format.width, format.height));
    return *plate;
}

void DropPlate() { CurrentPlate().reset(); }

}  // namespace halvex::bench
