#include "common/host_services.h"

#include "common/display_text.h"

namespace halvex {
namespace {

constexpr char kDefaultAcquireMessage[] = "Not able to acquire KVFX Suite.";
constexpr char kDefaultReleaseMessage[] = "Not able to release KVFX Suite.";

// Copied, not formatted: a conversion sequence in a message is shown as it stands.
HostError ReportServiceError(HostInData* in_data, HostOutData* out_data, const char* message) {
    out_data->out_flags |= kOutFlagDisplayMessage;
    in_data->utils->copy_message(out_data->return_msg, sizeof out_data->return_msg, message);
    return kHostErrorServiceUnavailable;
}

}  // namespace

HostError AcquireHostService(HostInData* in_data, HostOutData* out_data, const char* name,
                             int32_t version, const char* message, const void** service) {
    if (in_data->broker != nullptr) {
        // Some brokers report success without a service, others an error with one: only the
        // pointer tells.
        in_data->broker->acquire(name, version, service);
        if (*service != nullptr) return kHostErrorNone;
    }
    return ReportServiceError(in_data, out_data, message ? message : kDefaultAcquireMessage);
}

HostError ReleaseHostService(HostInData* in_data, HostOutData* out_data, const char* name,
                             int32_t version, const char* message) {
    if (in_data->broker != nullptr) {
        in_data->broker->release(name, version);
        return kHostErrorNone;
    }
    return ReportServiceError(in_data, out_data, message ? message : kDefaultReleaseMessage);
}

const char* AcquireFailedMessage(const HostInData* in_data) {
    return DisplayText(in_data, kStringErrorLoadingSuite);
}

const char* ReleaseFailedMessage(const HostInData* in_data) {
    return DisplayText(in_data, kStringErrorReleasingSuite);
}

}  // namespace halvex
