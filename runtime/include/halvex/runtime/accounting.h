// What a host has handed out and not yet taken back, so tests can assert that nothing leaks.
#pragma once

#include <cstdint>

namespace halvex::runtime {

struct Accounting {
    // Made by the effect through the callbacks and the services.
    int64_t live_worlds = 0;           // new_world minus dispose_world
    int64_t live_handles = 0;          // new_handle minus dispose_handle
    int64_t locked_handles = 0;        // handles currently locked at least once
    int64_t checked_out_paths = 0;     // path checkouts not yet checked in
    int64_t acquired_services = 0;     // broker acquisitions not yet released
    int64_t prepared_segments = 0;     // segment preparations not yet released
    int64_t loaded_string_tables = 0;  // string tables loaded and not yet released
    int64_t live_bytes = 0;            // pixel and handle memory of the above

    // Made by the host's own C++ API (OwnedWorld), e.g. a test's input and output layers.
    int64_t host_worlds = 0;

    // True when the effect holds nothing of the host's. host_worlds is not part of it: the
    // caller owns those and frees them by scope.
    bool EffectHoldsNothing() const {
        return live_worlds == 0 && live_handles == 0 && locked_handles == 0 &&
               checked_out_paths == 0 && acquired_services == 0 && prepared_segments == 0 &&
               loaded_string_tables == 0 && live_bytes == 0;
    }

    bool operator==(const Accounting&) const = default;
};

}  // namespace halvex::runtime
