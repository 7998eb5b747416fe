// The host operations a test can make fail, and their names for messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace halvex::runtime {

// Every operation the host offers the effect, in the order of the records and services.
// All of them are counted per kind. Those marked "own control" are left out of the count of
// all calls that Host::FailNthCall(n, code) walks: the abort check fires through
// Host::AbortAfter; a failed string lookup or lock has no result the effect is told to
// expect; and the results of a service release and a string-table release are not used by
// contract (the effect gives them back and moves on). Sweeping them would only test the
// effect against a contract it never had.
enum class Operation : int32_t {
    kAddParam,
    kAbortCheck,  // own control
    kProgress,
    kStringLoad,
    kStringLookup,   // own control
    kStringRelease,  // own control
    kIterate8,
    kIterate16,
    kGaussianKernel,
    kNewWorld,
    kDisposeWorld,
    kNewHandle,
    kLockHandle,  // own control
    kUnlockHandle,
    kDisposeHandle,
    kFormatMessage,
    kCopyMessage,
    kPixelAddress8,
    kPixelAddress16,
    kAcquireService,
    kReleaseService,  // own control
    kPathCheckout,
    kPathCheckin,
    kPathIsOpen,
    kPathSegmentCount,
    kPathPrepareSegment,
    kPathSegmentLength,
    kPathPointAtDistance,
    kPathReleaseSegment,
    kMaskWithPath,
    kBlend,
    kUpdateParamUi,
    kFillMatte,
    kIterate8Service,
};

inline constexpr std::size_t kOperationCount =
    static_cast<std::size_t>(Operation::kIterate8Service) + 1;

// Whether the operation takes part in the count of all calls (see Operation).
bool CountsAsHostCall(Operation operation);

// Whether the operation gives something back (dispose, unlock, check in, release). A planned
// fault on such an operation gives the thing back all the same and then answers its code: the
// effect sees the failure, and a sweep can still expect the accounting to return to where it
// was. Every other operation fails without doing its work.
bool GivesBack(Operation operation);

// "new_world", "path_checkout", ...: the name used in messages and test output.
std::string_view OperationName(Operation operation);

}  // namespace halvex::runtime
