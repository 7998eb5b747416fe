// The separable weighted-mean blur shared by the estimate smoothing (all four channels) and
// the edge feather (alpha only): a horizontal pass from the image into a scratch world, then a
// vertical pass back, with weights from the host's Gaussian kernel. Each result is the mean of
// the window's pixels inside the image, normalised by the weights actually used, so the image
// border neither darkens nor brightens anything.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/host_calls.h"
#include "host/records.h"
#include "passes/pass_direction.h"
#include "passes/row_block.h"
#include "passes/separable_pass.h"

namespace halvex {

// Handed to the row functions. Positions and counts are 32-bit and the stride pointer-sized,
// so that worlds of any size the host can make work.
struct FeatherRecord {
    int32_t radius = 0;                // the kernel's integer radius r: 2r + 1 weights
    int32_t count = 0;                 // pixels along the pass direction
    std::ptrdiff_t stride = 0;         // bytes per row of the pass's source world (vertical only)
    const uint32_t* kernel = nullptr;  // 2r + 1 weights, the centre at index r
    int32_t columns = 0;               // pixels of each row to write
};
using SmoothRecord = FeatherRecord;

enum class KernelChannels { kAll, kAlpha };

// One row of a pass, called with the source and destination pixels in column 0 of row y: for each
// of the row's columns, the clipped window's weighted mean, truncated, written to the destination's
// blurred channels; the others are left alone. Sums are unsigned 32-bit, so they come out the same
// in whatever order they are added. A window whose weights inside the image add up to 0 keeps the
// source pixel's channels.
template <class P, PassDirection D, KernelChannels C>
HostError KernelRow(const FeatherRecord& record, int32_t x, int32_t y, const P* source,
                    P* destination);

// Columns columns.begin … columns.end − 1 of row y of the horizontal pass, as KernelRow blurs
// them: source is the row's pixel in column 0, destination receives the result of the first of
// the columns and those after it.
template <class P, KernelChannels C>
void BlurColumnsAlongRow(const FeatherRecord& record, int32_t y, const P* source,
                         ColumnSpan columns, P* destination);

// The blur's reducer for the separable driver (passes/separable_pass.h): the kernel's weighted
// mean along each line.
template <KernelChannels C>
struct KernelSum {
    int32_t radius = 0;
    const uint32_t* kernel = nullptr;

    FeatherRecord RecordFor(const PassLine& line) const {
        return {radius, line.count, line.stride, kernel, line.columns};
    }
    template <class P, PassDirection D>
    static constexpr auto kRow = &KernelRow<P, D, C>;
};

// A blur's kernel in host memory: the 2r + 1 weights in a locked handle, and after them, from
// a 64-byte boundary, the bytes the blur asked for besides.
struct KernelMemory {
    HostMemHandle handle = nullptr;
    int32_t radius = 0;  // r
    uint32_t* weights = nullptr;
    unsigned char* extra = nullptr;
};

// The kernel's integer radius r for a blur radius: the host's ceiling of it.
int32_t KernelRadius(HostInData* in_data, double radius);

// Makes and locks the handle for the weights of radius r and extra_bytes more. False, having
// taken nothing, when the host gives no handle.
bool TakeKernelMemory(HostInData* in_data, int32_t r, uint64_t extra_bytes, KernelMemory& memory);

// The weights of the host's Gaussian kernel for the (unrounded) radius; the service's error.
HostError RequestKernel(HostInData* in_data, double radius, const KernelMemory& memory);

// Unlocks and disposes of the handle. Returns pending, or else the first error of the two.
HostError GiveBackKernelMemory(HostInData* in_data, const KernelMemory& memory, HostError pending);

// The whole two-pass blur of image through scratch (same size and depth) for a Gaussian of
// the given radius (not negative). The kernel is held in a host memory handle of
// 2 ceil(radius) + 1 weights. No memory: ErrorOutOfMemory at once, nothing touched, progress
// unmoved. A failed kernel request skips both passes; a failed horizontal pass skips the
// vertical one, so the image is only rewritten by the last pass. The base grows by one
// increment per pass, run or skipped, once the memory was had. The handle is unlocked and
// disposed of on every path; returns the first error.
template <KernelChannels C>
HostError SeparableKernelBlur(HostInData* in_data, ProgressRecord& progress, World* scratch,
                              World* image, double radius);

}  // namespace halvex
