// Borrowing the host's named services for the length of one command, and reporting a failure
// the way every error of the effect is reported: a message in the return-message buffer,
// output flag 0x100 and a non-zero code.
#pragma once

#include <cstdint>

#include "host/records.h"

namespace halvex {

// Acquires the service name at version through the host's broker into *service, which the
// caller sets to null before the call. Succeeds exactly when *service is no longer null
// afterwards, whatever the broker returns. Otherwise (no broker, or no such service) shows
// message, or "Not able to acquire KVFX Suite." when message is null, and returns 516.
HostError AcquireHostService(HostInData* in_data, HostOutData* out_data, const char* name,
                             int32_t version, const char* message, const void** service);

// Gives the service back through the broker (its result is not used) and returns 0. Without a
// broker shows message, or "Not able to release KVFX Suite." when it is null, and returns 516.
HostError ReleaseHostService(HostInData* in_data, HostOutData* out_data, const char* name,
                             int32_t version, const char* message);

// The services the effect borrows, with the versions it asks for.
template <class Service>
struct HostServiceOf;

#define HALVEX_HOST_SERVICE(Type, Name, Version)     \
    template <>                                      \
    struct HostServiceOf<Type> {                     \
        static constexpr const char* kName = Name;   \
        static constexpr int32_t kVersion = Version; \
    }

HALVEX_HOST_SERVICE(PathQueryService, HOST_PATH_QUERY_SERVICE, kPathQueryServiceVersion);
HALVEX_HOST_SERVICE(PathDataService, HOST_PATH_DATA_SERVICE, kPathDataServiceVersion);
HALVEX_HOST_SERVICE(MaskService, HOST_MASK_SERVICE, kMaskServiceVersion);
HALVEX_HOST_SERVICE(FillMatteService, HOST_FILL_MATTE_SERVICE, kFillMatteServiceVersion);
HALVEX_HOST_SERVICE(WorldTransformService, HOST_WORLD_TRANSFORM_SERVICE,
                    kWorldTransformServiceVersion);
HALVEX_HOST_SERVICE(Iterate8Service, HOST_ITERATE8_SERVICE, kIterate8ServiceVersion);
HALVEX_HOST_SERVICE(ParamUtilsService, HOST_PARAM_UTILS_SERVICE, kParamUtilsServiceVersion);

#undef HALVEX_HOST_SERVICE

// The two messages every caller passes, fetched from the loaded string table just before the
// call (so global setup must have run).
const char* AcquireFailedMessage(const HostInData* in_data);  // "Error loading suite."
const char* ReleaseFailedMessage(const HostInData* in_data);  // "Error releasing suite."

// Typed forms for the callers: name and version come from HostServiceOf, the message from the
// string table.
template <class Service>
HostError AcquireService(HostInData* in_data, HostOutData* out_data, const Service** service) {
    const void* table = *service;
    const HostError error =
        AcquireHostService(in_data, out_data, HostServiceOf<Service>::kName,
                           HostServiceOf<Service>::kVersion, AcquireFailedMessage(in_data), &table);
    *service = static_cast<const Service*>(table);
    return error;
}

template <class Service>
HostError ReleaseService(HostInData* in_data, HostOutData* out_data, const Service*) {
    return ReleaseHostService(in_data, out_data, HostServiceOf<Service>::kName,
                              HostServiceOf<Service>::kVersion, ReleaseFailedMessage(in_data));
}

// The callers' pattern, first half: acquires the services in the order given, each only while
// no error is pending; returns the first error. Every pointer must be null on entry.
template <class... Services>
HostError AcquireServices(HostInData* in_data, HostOutData* out_data,
                          const Services**... services) {
    HostError error = kHostErrorNone;
    ((error = error != kHostErrorNone ? error : AcquireService(in_data, out_data, services)), ...);
    return error;
}

// Second half, to run whatever happened before: releases, in the order given, every service
// whose pointer is not null, stopping at the first failing release, whose error it returns.
template <class... Services>
HostError ReleaseServices(HostInData* in_data, HostOutData* out_data, const Services*... services) {
    HostError error = kHostErrorNone;
    ((error = error != kHostErrorNone || services == nullptr
                  ? error
                  : ReleaseService(in_data, out_data, services)),
     ...);
    return error;
}

}  // namespace halvex
