#include "service_broker.h"

#include <array>
#include <atomic>
#include <string_view>

#include "call_context.h"
#include "callback_boundary.h"
#include "service_tables.h"

namespace halvex::runtime::detail {

namespace {

struct Offer {
    std::string_view name;
    int32_t version;
    const void* table;
};

const std::array<Offer, kHostServiceCount>& Offers() {
    static const std::array<Offer, kHostServiceCount> offers{{
        {HOST_PATH_QUERY_SERVICE, kPathQueryServiceVersion, &PathQueryTable()},
        {HOST_PATH_DATA_SERVICE, kPathDataServiceVersion, &PathDataTable()},
        {HOST_MASK_SERVICE, kMaskServiceVersion, &MaskTable()},
        {HOST_FILL_MATTE_SERVICE, kFillMatteServiceVersion, &FillMatteTable()},
        {HOST_WORLD_TRANSFORM_SERVICE, kWorldTransformServiceVersion, &WorldTransformTable()},
        {HOST_ITERATE8_SERVICE, kIterate8ServiceVersion, &Iterate8Table()},
        {HOST_PARAM_UTILS_SERVICE, kParamUtilsServiceVersion, &ParamUtilsTable()},
    }};
    return offers;
}

// The offer's index, or kHostServiceCount for a name and version this host has not.
std::size_t Find(const char* name, int32_t version) {
    if (name == nullptr) return kHostServiceCount;
    for (std::size_t i = 0; i < kHostServiceCount; ++i) {
        if (Offers()[i].name == name && Offers()[i].version == version) return i;
    }
    return kHostServiceCount;
}

}  // namespace

HostError AcquireService(const char* name, int32_t version, const void** table) {
    return Guarded(CurrentState(), Operation::kAcquireService, [&](HostState& state) {
        if (table == nullptr) return kRefused;
        const std::size_t offer = Find(name, version);
        if (offer == kHostServiceCount) return kUnavailable;
        *table = Offers()[offer].table;
        state.service_holds[offer].fetch_add(1);
        state.counters.acquired_services.fetch_add(1);
        return kOk;
    });
}

HostError ReleaseService(const char* name, int32_t version) {
    return Guarded(CurrentState(), Operation::kReleaseService, [&](HostState& state) {
        const std::size_t offer = Find(name, version);
        if (offer == kHostServiceCount) return kRefused;
        // A release of a service nobody holds is refused rather than counted below zero.
        std::atomic<int64_t>& holds = state.service_holds[offer];
        int64_t held = holds.load();
        while (held > 0 && !holds.compare_exchange_weak(held, held - 1)) {
        }
        if (held == 0) return kRefused;
        state.counters.acquired_services.fetch_sub(1);
        return kOk;
    });
}

const HostServiceBroker& ServiceBroker() {
    static const HostServiceBroker broker{&AcquireService, &ReleaseService};
    return broker;
}

}  // namespace halvex::runtime::detail
