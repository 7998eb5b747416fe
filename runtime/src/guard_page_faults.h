// Names the world whose guard page a segmentation fault hit, on standard error, before the fault
// takes its usual course (the default action, a debugger, or a sanitizer's report): a bare
// crash would say nothing of which world the access missed, or by how far.
#pragma once

#include <cstdint>
#include <string>

namespace halvex::runtime::detail {

struct GuardedRegion {
    const uint8_t* begin;              // the leading guard page starts the mapping
    const uint8_t* leading_guard_end;  // and ends here
    const uint8_t* block_begin;        // the world's rows
    const uint8_t* block_end;          // where the trailing guard page starts
    const uint8_t* end;                // the end of the mapping
    bool freed = false;                // the world is freed: its rows and slack are guarded too
};

// Watches a region until ForgetGuardPages(region.begin); the first call installs the handler.
void WatchGuardPages(const GuardedRegion& region, const std::string& owner);
void ForgetGuardPages(const uint8_t* begin);

}  // namespace halvex::runtime::detail
