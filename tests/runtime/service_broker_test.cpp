// The service broker: the seven services by name and version, none for anything else, and
// every acquisition counted until it is released.
#include <gtest/gtest.h>

#include <string>

#include "halvex/runtime/call_records.h"
#include "halvex/runtime/host.h"

namespace halvex::runtime {
namespace {

struct Offered {
    const char* name;
    int32_t version;
};

constexpr Offered kOffered[] = {
    {HOST_PATH_QUERY_SERVICE, kPathQueryServiceVersion},
    {HOST_PATH_DATA_SERVICE, kPathDataServiceVersion},
    {HOST_MASK_SERVICE, kMaskServiceVersion},
    {HOST_FILL_MATTE_SERVICE, kFillMatteServiceVersion},
    {HOST_WORLD_TRANSFORM_SERVICE, kWorldTransformServiceVersion},
    {HOST_ITERATE8_SERVICE, kIterate8ServiceVersion},
    {HOST_PARAM_UTILS_SERVICE, kParamUtilsServiceVersion},
};

TEST(ServiceBroker, EveryServiceByNameAndVersionWithEveryOperation) {
    Host host;
    CallRecords call(host, {});
    ASSERT_NE(call.in.broker, nullptr);
    for (const Offered& offered : kOffered) {
        SCOPED_TRACE(offered.name);
        const void* table = nullptr;
        call.in.broker->acquire(offered.name, offered.version, &table);
        ASSERT_NE(table, nullptr);
        // No operation of a table is left empty.
        const std::string name = offered.name;
        std::size_t operations = 0;
        if (name == HOST_PATH_QUERY_SERVICE) operations = sizeof(PathQueryService);
        if (name == HOST_PATH_DATA_SERVICE) operations = sizeof(PathDataService);
        if (name == HOST_MASK_SERVICE) operations = sizeof(MaskService);
        if (name == HOST_FILL_MATTE_SERVICE) operations = sizeof(FillMatteService);
        if (name == HOST_WORLD_TRANSFORM_SERVICE) operations = sizeof(WorldTransformService);
        if (name == HOST_ITERATE8_SERVICE) operations = sizeof(Iterate8Service);
        if (name == HOST_PARAM_UTILS_SERVICE) operations = sizeof(ParamUtilsService);
        const auto* slots = static_cast<void* const*>(table);
        for (std::size_t i = 0; i < operations / sizeof(void*); ++i) EXPECT_NE(slots[i], nullptr);
    }
    EXPECT_EQ(host.accounting().acquired_services, 7);
    for (const Offered& offered : kOffered) {
        EXPECT_EQ(call.in.broker->release(offered.name, offered.version), kHostErrorNone);
    }
    EXPECT_TRUE(host.accounting().EffectHoldsNothing());
}

TEST(ServiceBroker, AnUnknownNameOrVersionYieldsNone) {
    Host host;
    CallRecords call(host, {});
    const void* marker = &host;
    const Offered unknown[] = {{HOST_PATH_QUERY_SERVICE, 2},
                               {HOST_PARAM_UTILS_SERVICE, 1},
                               {"KVFX Sound Suite", 1},
                               {"kvfx path query suite", 1}};
    for (const Offered& offered : unknown) {
        SCOPED_TRACE(offered.name);
        const void* table = marker;
        EXPECT_NE(call.in.broker->acquire(offered.name, offered.version, &table), 0);
        EXPECT_EQ(table, marker);
        EXPECT_EQ(call.in.broker->release(offered.name, offered.version),
                  kHostErrorBadCallbackParameter);
    }
    EXPECT_TRUE(host.accounting().EffectHoldsNothing());
}

TEST(ServiceBroker, AReleaseWithoutAcquisitionIsRefused) {
    Host host;
    CallRecords call(host, {});
    const void* table = nullptr;
    call.in.broker->acquire(HOST_MASK_SERVICE, kMaskServiceVersion, &table);
    // Another service's release must not balance the mask service's acquisition.
    EXPECT_EQ(call.in.broker->release(HOST_FILL_MATTE_SERVICE, kFillMatteServiceVersion),
              kHostErrorBadCallbackParameter);
    EXPECT_EQ(host.accounting().acquired_services, 1);
    EXPECT_EQ(call.in.broker->release(HOST_MASK_SERVICE, kMaskServiceVersion), kHostErrorNone);
    EXPECT_EQ(call.in.broker->release(HOST_MASK_SERVICE, kMaskServiceVersion),
              kHostErrorBadCallbackParameter);
    EXPECT_TRUE(host.accounting().EffectHoldsNothing());
}

TEST(ServiceBroker, RecordsCanComeWithoutABroker) {
    Host host;
    CallRecords call(host, {.with_broker = false});
    EXPECT_EQ(call.in.broker, nullptr);
}

}  // namespace
}  // namespace halvex::runtime
