#include <array>

#include "halvex/runtime/faults.h"

namespace halvex::runtime {

namespace {

// In the order of Operation.
constexpr std::array<std::string_view, kOperationCount> kOperationNames = {
    "add_param",
    "abort_check",
    "progress",
    "string_load",
    "string_lookup",
    "string_release",
    "iterate8",
    "iterate16",
    "gaussian_kernel",
    "new_world",
    "dispose_world",
    "new_handle",
    "lock_handle",
    "unlock_handle",
    "dispose_handle",
    "format_message",
    "copy_message",
    "pixel_address8",
    "pixel_address16",
    "acquire_service",
    "release_service",
    "path_checkout",
    "path_checkin",
    "path_is_open",
    "path_segment_count",
    "path_prepare_segment",
    "path_segment_length",
    "path_point_at_distance",
    "path_release_segment",
    "mask_with_path",
    "blend",
    "update_param_ui",
    "fill_matte",
    "iterate8_service",
};
// A name left out would leave the last entries empty.
static_assert(!kOperationNames.back().empty());

}  // namespace

bool CountsAsHostCall(Operation operation) {
    switch (operation) {
        case Operation::kAbortCheck:
        case Operation::kStringLookup:
        case Operation::kLockHandle:
        case Operation::kReleaseService:
        case Operation::kStringRelease:
            return false;
        default:
            return true;
    }
}

bool GivesBack(Operation operation) {
    switch (operation) {
        case Operation::kStringRelease:
        case Operation::kDisposeWorld:
        case Operation::kUnlockHandle:
        case Operation::kDisposeHandle:
        case Operation::kReleaseService:
        case Operation::kPathCheckin:
        case Operation::kPathReleaseSegment:
            return true;
        default:
            return false;
    }
}

std::string_view OperationName(Operation operation) {
    const auto index = static_cast<std::size_t>(operation);
    return index < kOperationNames.size() ? kOperationNames[index] : "unknown";
}

}  // namespace halvex::runtime
