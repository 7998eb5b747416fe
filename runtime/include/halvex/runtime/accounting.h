// What a host has handed out and not yet taken back, so tests can assert that nothing leaks.
#pragma once

#include <cstdint>
#include <ostream>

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

// "worlds 1, handles 0, ...": readable in test failures.
inline std::ostream& operator<<(std::ostream& out, const Accounting& a) {
    return out << "worlds " << a.live_worlds << ", handles " << a.live_handles << ", locked "
               << a.locked_handles << ", paths " << a.checked_out_paths << ", services "
               << a.acquired_services << ", segments " << a.prepared_segments << ", string tables "
               << a.loaded_string_tables << ", bytes " << a.live_bytes << ", host worlds "
               << a.host_worlds;
}

}  // namespace halvex::runtime
