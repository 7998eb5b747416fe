// Borrowing host services: with and without a broker, the acquire rule (only the pointer
// tells), the messages, and the callers' acquire-all / release-what-was-acquired pattern.
#include "common/host_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry/global_lifecycle.h"
#include "halvex/runtime/call_records.h"
#include "halvex/runtime/host.h"

namespace {

using halvex::AcquireHostService;
using halvex::AcquireServices;
using halvex::ReleaseHostService;
using halvex::ReleaseServices;
using halvex::runtime::CallRecords;
using halvex::runtime::CallSettings;
using halvex::runtime::Host;

// A broker whose answers the test chooses.
struct FakeBroker {
    // Returned by every acquire, whether or not the table pointer was filled, so the two signals
    // can be set to contradict each other.
    HostError acquire_result = 0;
    bool fills = true;
    std::string missing;  // a service name it never supplies
    std::vector<std::string> acquired, released;
};
// The broker table holds plain function pointers with no context argument, so the fakes can reach
// their state only through a global.
FakeBroker g_broker;
const int kServiceTable = 0;  // any address will do for a table the effect does not call

HostError FakeAcquire(const char* name, int32_t version, const void** table) {
    g_broker.acquired.push_back(std::string(name) + " v" + std::to_string(version));
    // When the service is withheld, the caller's pointer is left as it was. The callers here start
    // it at null, and that null is what marks the failure.
    if (g_broker.fills && g_broker.missing != name) *table = &kServiceTable;
    return g_broker.acquire_result;
}
HostError FakeRelease(const char* name, int32_t version) {
    g_broker.released.push_back(std::string(name) + " v" + std::to_string(version));
    // Nonzero on purpose: the release tests expect 0 from the effect even though the broker
    // returns 9.
    return 9;  // not used by the effect
}
const HostServiceBroker kFakeBroker = {FakeAcquire, FakeRelease};

class HostServicesTest : public ::testing::Test {
protected:
    // The global outlives each test, so choices and recorded names from one test would otherwise
    // show up in the next.
    void SetUp() override { g_broker = {}; }

    // Records with the string table loaded, for the messages the typed helpers fetch.
    std::unique_ptr<CallRecords> SetUpCall(bool with_broker) {
        auto call = std::make_unique<CallRecords>(host, CallSettings{.with_broker = with_broker});
        // The typed helpers take no message argument and find their texts through the global data
        // this sets up. Tests that pass their own message to AcquireHostService skip this step.
        EXPECT_EQ(halvex::GlobalSetup(&call->in, &call->out), 0);
        // Global setup may leave flags of its own in the record. Clearing them lets a test compare
        // the whole word with 0x100 after a failure.
        call->out.out_flags = 0;
        return call;
    }

    // A fixture member, so it outlives the call records that each test body creates on it.
    Host host;
};

TEST_F(HostServicesTest, WithoutBrokerAcquireAndReleaseFailWithTheirMessage) {
    struct Case {
        bool acquire;
        const char* message;  // null: the effect's fallback
        const char* shown;
    };
    const Case cases[] = {
        {true, "Error loading suite.", "Error loading suite."},
        {true, nullptr, "Not able to acquire KVFX Suite."},
        {false, "Error releasing suite.", "Error releasing suite."},
        {false, nullptr, "Not able to release KVFX Suite."},
        // Copied as it stands: a conversion sequence is not interpreted.
        {true, "100% %s %ld failed", "100% %s %ld failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // New records for each case, so that a message or flag left by the previous row cannot
        // satisfy this one.
        CallRecords call(host, {.with_broker = false});
        const void* service = nullptr;
        const HostError error =
            c.acquire
                ? AcquireHostService(&call.in, &call.out, HOST_MASK_SERVICE, 1, c.message, &service)
                : ReleaseHostService(&call.in, &call.out, HOST_MASK_SERVICE, 1, c.message);
        EXPECT_EQ(error, 516);
        EXPECT_EQ(call.out.out_flags, 0x100u);
        EXPECT_EQ(call.message(), c.shown);
        // Acquire must leave the pointer null on failure. For the release rows this holds
        // trivially, since the pointer is not passed.
        EXPECT_EQ(service, nullptr);
    }
}

TEST_F(HostServicesTest, OnlyTheFilledPointerMeansAcquired) {
    struct Case {
        HostError broker_result;
        bool fills;
        HostError expected;
    };
    // All four combinations of broker result and filled pointer. {5, true} still counts as
    // acquired, and {0, false} fails with 516, so the broker's own code neither decides the
    // outcome nor reaches the caller.
    const Case cases[] = {{0, true, 0}, {5, true, 0}, {0, false, 516}, {5, false, 516}};
    for (const Case& c : cases) {
        SCOPED_TRACE("broker returns " + std::to_string(c.broker_result) +
                     (c.fills ? ", fills" : ", leaves null"));
        // Also empties the list of acquired names, which is compared as a whole below and must
        // hold this case's single entry.
        g_broker = {};
        g_broker.acquire_result = c.broker_result;
        g_broker.fills = c.fills;
        CallRecords call(host, {});
        // Replaces the broker of the test host, so the answers come from the fake.
        call.in.broker = &kFakeBroker;
        const void* service = nullptr;
        EXPECT_EQ(AcquireHostService(&call.in, &call.out, HOST_MASK_SERVICE, 1,
                                     "Error loading suite.", &service),
                  c.expected);
        EXPECT_EQ(service, c.fills ? &kServiceTable : nullptr);
        // The service name is a string literal macro, so " v1" is joined to it at compile time.
        // The version passed above must arrive unchanged.
        EXPECT_EQ(g_broker.acquired, std::vector<std::string>{HOST_MASK_SERVICE " v1"});
        EXPECT_EQ(call.out.out_flags, c.expected == 0 ? 0u : 0x100u);
        EXPECT_EQ(call.message(), c.expected == 0 ? "" : "Error loading suite.");
    }
}

TEST_F(HostServicesTest, ReleaseThroughABrokerSucceedsWhateverItReturns) {
    CallRecords call(host, {});
    call.in.broker = &kFakeBroker;
    // The fake returns 9, yet the result is 0 and no flag is raised: with a broker present, a
    // release counts as done. The null message is therefore not needed.
    EXPECT_EQ(ReleaseHostService(&call.in, &call.out, HOST_PATH_DATA_SERVICE, 1, nullptr), 0);
    EXPECT_EQ(g_broker.released, std::vector<std::string>{HOST_PATH_DATA_SERVICE " v1"});
    EXPECT_EQ(call.out.out_flags, 0u);
}

TEST_F(HostServicesTest, HostBrokerLendsEveryServiceTheEffectUses) {
    auto call = SetUpCall(true);
    const PathQueryService* path_query = nullptr;
    const PathDataService* path_data = nullptr;
    const MaskService* mask = nullptr;
    const FillMatteService* fill_matte = nullptr;
    const WorldTransformService* world_transform = nullptr;
    const Iterate8Service* iterate8 = nullptr;
    const ParamUtilsService* param_utils = nullptr;
    // The output pointers' types select the services, so the caller names none of them. A failure
    // must end the test here, as the checks below rely on all seven pointers.
    ASSERT_EQ(AcquireServices(&call->in, &call->out, &path_query, &path_data, &mask, &fill_matte,
                              &world_transform, &iterate8, &param_utils),
              0)
        << call->message();
    // The casts give the list one element type; a braced list of seven different pointer types
    // would not compile.
    for (const void* service :
         {static_cast<const void*>(path_query), static_cast<const void*>(path_data),
          static_cast<const void*>(mask), static_cast<const void*>(fill_matte),
          static_cast<const void*>(world_transform), static_cast<const void*>(iterate8),
          static_cast<const void*>(param_utils)}) {
        EXPECT_NE(service, nullptr);
    }
    EXPECT_EQ(host.accounting().acquired_services, 7);
    EXPECT_EQ(ReleaseServices(&call->in, &call->out, path_query, path_data, mask, fill_matte,
                              world_transform, iterate8, param_utils),
              0);
    // The host counts loans, so a service that was skipped on release would leave this above zero.
    EXPECT_EQ(host.accounting().acquired_services, 0);
}

TEST_F(HostServicesTest, AcquiringStopsAtTheFirstMissingServiceAndReleasesOnlyWhatItGot) {
    auto call = SetUpCall(true);
    call->in.broker = &kFakeBroker;
    // The second of the three services is the one withheld, so there is one before it to give back
    // and one after it that must not be requested.
    g_broker.missing = HOST_PATH_DATA_SERVICE;
    const PathQueryService* path_query = nullptr;
    const PathDataService* path_data = nullptr;
    const MaskService* mask = nullptr;
    EXPECT_EQ(AcquireServices(&call->in, &call->out, &path_query, &path_data, &mask), 516);
    EXPECT_EQ(call->message(), "Error loading suite.");
    // The failed request is recorded too, but the mask service is absent: acquiring ended at the
    // path data service.
    EXPECT_EQ(g_broker.acquired, (std::vector<std::string>{HOST_PATH_QUERY_SERVICE " v1",
                                                           HOST_PATH_DATA_SERVICE " v1"}));

    // Callers pass the same full list whatever was acquired. Pointers that are still null are
    // skipped, so just the path query service is released and the result is 0.
    EXPECT_EQ(ReleaseServices(&call->in, &call->out, path_query, path_data, mask), 0);
    EXPECT_EQ(g_broker.released, std::vector<std::string>{HOST_PATH_QUERY_SERVICE " v1"});
}

TEST_F(HostServicesTest, ReleasingStopsAtTheFirstFailure) {
    auto call = SetUpCall(false);  // no broker: every release fails
    // Releasing looks only at whether a pointer is null, so any address can stand for an acquired
    // table. It must not be called through.
    const PathQueryService* path_query = reinterpret_cast<const PathQueryService*>(&kServiceTable);
    const MaskService* mask = reinterpret_cast<const MaskService*>(&kServiceTable);
    // Global setup ran on this host already, and its calls must not be part of the count below.
    host.ResetCallCounts();
    EXPECT_EQ(ReleaseServices(&call->in, &call->out, path_query, mask), 516);
    EXPECT_EQ(call->message(), "Error releasing suite.");
    EXPECT_EQ(call->out.out_flags, 0x100u);
    // A failing release copies its message once. Had the mask service been tried as well, it would
    // have failed too and the count would be 2.
    EXPECT_EQ(host.CallCount(halvex::runtime::Operation::kCopyMessage), 1);
}

}  // namespace
