// A path of the layer, checked out from the host for the length of a scope. The host hands out
// a handle per check-out and expects each check-out to be checked in once, whether it gave a
// handle, refused, or found no path: the path goes back on every way out of the scope.
#pragma once

#include <cstdint>

#include "host/records.h"
#include "host/services.h"

namespace halvex {

class CheckedOutPath {
public:
    // Checks path_id out at the input record's current time.
    CheckedOutPath(HostInData* in_data, const PathQueryService* path_query, int32_t path_id)
        : in_data_(in_data), path_query_(path_query), path_id_(path_id) {
        checkout_error_ = path_query->checkout(in_data->effect_ref, path_id, in_data->current_time,
                                               in_data->time_step, in_data->time_scale, &handle_);
    }
    CheckedOutPath(const CheckedOutPath&) = delete;
    CheckedOutPath& operator=(const CheckedOutPath&) = delete;
    // A scope left without CheckIn still gives the path back; the host's answer is then lost,
    // so every caller that returns an error checks in itself.
    ~CheckedOutPath() { CheckIn(); }

    // Null when the layer has no such path now (or the check-out failed).
    HostPathHandle handle() const { return handle_; }
    HostEffectRef effect_ref() const { return in_data_->effect_ref; }
    HostError checkout_error() const { return checkout_error_; }
    // A handle, and no error from the check-out: the path can be asked about.
    bool usable() const { return handle_ != nullptr && checkout_error_ == kHostErrorNone; }

    // Checks the path in and returns the host's answer; after the first call it does nothing
    // and returns 0.
    HostError CheckIn() {
        if (checked_in_) return kHostErrorNone;
        checked_in_ = true;
        return path_query_->checkin(in_data_->effect_ref, path_id_, 0, handle_);
    }

    // Checks the path in and returns error, or the check-in's answer when error is 0.
    HostError CheckInAfter(HostError error) {
        const HostError checkin_error = CheckIn();
        return error != kHostErrorNone ? error : checkin_error;
    }

private:
    HostInData* in_data_;
    const PathQueryService* path_query_;
    int32_t path_id_;
    HostPathHandle handle_ = nullptr;
    HostError checkout_error_ = kHostErrorNone;
    bool checked_in_ = false;
};

}  // namespace halvex
