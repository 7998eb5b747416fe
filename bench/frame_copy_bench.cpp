// The reference of every figure: copying one frame's bytes. The effect's work is passes over
// the frame, so on any machine its floor is the time to stream those bytes; measuring each
// case against a copy in the same run keeps the figures comparable on a loaded machine or
// one with more or fewer cores.
//
// One thread copies with a single memcpy. On more threads the frame is split into as many
// row bands as the host has threads, each copied by one of them on an arena of that size,
// so the copy has exactly the parallelism the host's iteration has.
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <cstring>
#include <vector>

#include "bench_cases.h"
#include "bench_host.h"
#include "timed_runs.h"

namespace halvex::bench {
namespace {

class FrameCopy {
public:
    FrameCopy(const FrameFormat& format, int32_t threads)
        : rows_(format.height),
          row_bytes_(static_cast<std::size_t>(format.PixelBytes() / format.height)),
          threads_(threads),
          arena_(threads),
          // Zero-filled, so every page is mapped before the first timed copy.
          from_(static_cast<std::size_t>(format.PixelBytes()), 1),
          to_(static_cast<std::size_t>(format.PixelBytes()), 0) {}

    void Run() {
        if (threads_ <= 1) {
            std::memcpy(to_.data(), from_.data(), from_.size());
            return;
        }
        arena_.execute([&] {
            tbb::parallel_for(
                tbb::blocked_range<int32_t>(0, threads_, 1),
                [&](const tbb::blocked_range<int32_t>& bands) {
                    for (int32_t band = bands.begin(); band < bands.end(); ++band) CopyBand(band);
                },
                tbb::static_partitioner());
        });
    }

private:
    void CopyBand(int32_t band) {
        const std::size_t top = static_cast<std::size_t>(rows_) * band / threads_;
        const std::size_t bottom = static_cast<std::size_t>(rows_) * (band + 1) / threads_;
        std::memcpy(to_.data() + top * row_bytes_, from_.data() + top * row_bytes_,
                    (bottom - top) * row_bytes_);
    }

    int32_t rows_;
    std::size_t row_bytes_;
    int32_t threads_;
    tbb::task_arena arena_;
    std::vector<unsigned char> from_;
    std::vector<unsigned char> to_;
};

void FrameCopyBenchmark(benchmark::State& state, FrameFormat format) {
    FrameCopy copy(format, BenchHost().threads());
    copy.Run();  // warms the pages and the arena's threads
    TimeEachRun(state, NothingToPrepare, [&] {
        copy.Run();
        return kHostErrorNone;
    });
    state.SetBytesProcessed(state.iterations() * format.PixelBytes());
}

}  // namespace

void RegisterFrameCopy(const FrameFormat& format) {
    benchmark::RegisterBenchmark(BenchmarkName("frame_copy", format).c_str(), FrameCopyBenchmark,
                                 format)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace halvex::bench
