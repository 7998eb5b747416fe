// The edge between the effect's C calls and the host's C++: every callback enters here, so
// that planned faults apply to it and no exception ever crosses back into the module.
#pragma once

#include <new>

#include "fault_plan.h"
#include "host_state.h"

namespace halvex::runtime::detail {

// The answers of the host's own callbacks, typed as HostError so that every answer of a
// callback's body has the same type.
inline constexpr HostError kOk = kHostErrorNone;
inline constexpr HostError kRefused = kHostErrorBadCallbackParameter;
inline constexpr HostError kNoMemory = kHostErrorOutOfMemory;
inline constexpr HostError kUnavailable = kHostErrorServiceUnavailable;

// Runs work() for one call of operation on state's host. A planned fault answers instead of
// the work (after it, for an operation that gives something back: see GivesBack); bad_alloc
// becomes kHostErrorOutOfMemory and any other exception kHostErrorBadCallbackParameter. A call
// without a host (no current call, a foreign effect reference) is refused with
// kHostErrorBadCallbackParameter.
template <class Work>
HostError Guarded(HostState* state, Operation operation, Work&& work) noexcept {
    if (state == nullptr) return kHostErrorBadCallbackParameter;
    try {
        const HostError fault = state->faults.Enter(operation);
        if (fault != kOk && !GivesBack(operation)) return fault;
        const HostError result = work(*state);
        return fault != kOk ? fault : result;
    } catch (const std::bad_alloc&) {
        return kHostErrorOutOfMemory;
    } catch (...) {
        return kHostErrorBadCallbackParameter;
    }
}

// The same for callbacks that answer with a pointer: failed_value when the call fails.
template <class T, class Work>
T GuardedValue(HostState* state, Operation operation, T failed_value, Work&& work) noexcept {
    if (state == nullptr) return failed_value;
    try {
        if (state->faults.Enter(operation) != 0) return failed_value;
        return work(*state);
    } catch (...) {
        return failed_value;
    }
}

}  // namespace halvex::runtime::detail
