// A host service borrowed through a call's broker for the length of a scope, as the effect
// borrows it: for the tests that call a stage or the host's services directly.
//
//     CallRecords call(host, {});
//     Borrowed<PathQueryService> query(call);
//     PaintHighlightBand(&call.in, progress, map, query.get(), data.get(), 1, 3);
#pragma once

#include <gtest/gtest.h>

#include "common/host_services.h"
#include "halvex/runtime/call_records.h"

namespace halvex::test {

template <class Service>
class Borrowed {
public:
    explicit Borrowed(runtime::CallRecords& call) : broker_(call.in.broker) {
        const void* table = nullptr;
        broker_->acquire(HostServiceOf<Service>::kName, HostServiceOf<Service>::kVersion, &table);
        service_ = static_cast<const Service*>(table);
        EXPECT_NE(service_, nullptr) << HostServiceOf<Service>::kName;
    }
    ~Borrowed() {
        if (service_ != nullptr) {
            broker_->release(HostServiceOf<Service>::kName, HostServiceOf<Service>::kVersion);
        }
    }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;

    const Service* get() const { return service_; }
    const Service* operator->() const { return service_; }
    const Service& operator*() const { return *service_; }

private:
    const HostServiceBroker* broker_;
    const Service* service_ = nullptr;
};

}  // namespace halvex::test
