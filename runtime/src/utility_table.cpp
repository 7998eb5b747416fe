#include "utility_table.h"

#include <cmath>

#include "gaussian_kernel.h"
#include "iteration.h"
#include "memory_handles.h"
#include "messages.h"
#include "world_callbacks.h"

namespace halvex::runtime::detail {

namespace {
double Ceiling(double value) { return std::ceil(value); }
double Floor(double value) { return std::floor(value); }
}  // namespace

const HostUtilityCallbacks& UtilityCallbacks() {
    static const HostUtilityCallbacks table{
        &Iterate8,  &Iterate16,     &GaussianKernel, &NewWorld,      &DisposeWorld,
        &NewHandle, &LockHandle,    &UnlockHandle,   &DisposeHandle, &Ceiling,
        &Floor,     &FormatMessage, &CopyMessage,    &PixelAddress8, &PixelAddress16,
    };
    return table;
}

}  // namespace halvex::runtime::detail
