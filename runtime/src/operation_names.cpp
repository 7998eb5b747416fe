#include "halvex/runtime/faults.h"

namespace halvex::runtime {

bool CountsAsHostCall(Operation operation) {
    switch (operation) {
        case Operation::kAbortCheck:
        case Operation::kStringLookup:
        case Operation::kLockHandle: return false;
        default: return true;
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
        case Operation::kPathReleaseSegment: return true;
        default: return false;
    }
}

std::string_view OperationName(Operation operation) {
    switch (operation) {
        case Operation::kAddParam: return "add_param";
        case Operation::kAbortCheck: return "abort_check";
        case Operation::kProgress: return "progress";
        case Operation::kStringLoad: return "string_load";
        case Operation::kStringLookup: return "string_lookup";
        case Operation::kStringRelease: return "string_release";
        case Operation::kIterate8: return "iterate8";
        case Operation::kIterate16: return "iterate16";
        case Operation::kGaussianKernel: return "gaussian_kernel";
        case Operation::kNewWorld: return "new_world";
        case Operation::kDisposeWorld: return "dispose_world";
        case Operation::kNewHandle: return "new_handle";
        case Operation::kLockHandle: return "lock_handle";
        case Operation::kUnlockHandle: return "unlock_handle";
        case Operation::kDisposeHandle: return "dispose_handle";
        case Operation::kFormatMessage: return "format_message";
        case Operation::kCopyMessage: return "copy_message";
        case Operation::kPixelAddress8: return "pixel_address8";
        case Operation::kPixelAddress16: return "pixel_address16";
        case Operation::kAcquireService: return "acquire_service";
        case Operation::kReleaseService: return "release_service";
        case Operation::kPathCheckout: return "path_checkout";
        case Operation::kPathCheckin: return "path_checkin";
        case Operation::kPathIsOpen: return "path_is_open";
        case Operation::kPathSegmentCount: return "path_segment_count";
        case Operation::kPathPrepareSegment: return "path_prepare_segment";
        case Operation::kPathSegmentLength: return "path_segment_length";
        case Operation::kPathPointAtDistance: return "path_point_at_distance";
        case Operation::kPathReleaseSegment: return "path_release_segment";
        case Operation::kMaskWithPath: return "mask_with_path";
        case Operation::kBlend: return "blend";
        case Operation::kUpdateParamUi: return "update_param_ui";
        case Operation::kFillMatte: return "fill_matte";
        case Operation::kIterate8Service: return "iterate8_service";
    }
    return "unknown";
}

}  // namespace halvex::runtime
