#include "bench_cases.h"

namespace halvex::bench {

std::string BenchmarkName(std::string_view kind, const FrameFormat& format) {
    // "4K 16-bit" -> "4K/16-bit": one field each for the size and the depth.
    std::string name = format.Name();
    name[name.find(' ')] = '/';
    return std::string(kind) + "/" + name;
}

}  // namespace halvex::bench
