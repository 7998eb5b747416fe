// The command entry point through the loaded module: which commands it answers, and global
// setup, about and setdown with their record changes and failure paths.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "halvex/runtime/call_records.h"
#include "halvex/runtime/effect_instance.h"
#include "halvex/runtime/host.h"
#include "halvex/runtime/loader.h"
#include "host/entry.h"

namespace {

using halvex::runtime::CallRecords;
using halvex::runtime::CallResult;
using halvex::runtime::Depth;
using halvex::runtime::EffectInstance;
using halvex::runtime::Host;
using halvex::runtime::LoadedModule;
using halvex::runtime::Operation;
using halvex::runtime::OwnedWorld;

constexpr char kSetupFailedMessage[] = "Halvex Key could not be initialized.";

// Raw bytes of both records, to show that a command left them alone.
struct RecordBytes {
    std::vector<uint8_t> in, out;
    explicit RecordBytes(const CallRecords& call) : in(Bytes(call.in)), out(Bytes(call.out)) {}
    template <class T>
    static std::vector<uint8_t> Bytes(const T& record) {
        std::vector<uint8_t> bytes(sizeof record);
        std::memcpy(bytes.data(), &record, sizeof record);
        return bytes;
    }
    bool operator==(const RecordBytes&) const = default;
};

int64_t AllHostCalls(const Host& host) {
    return host.CallCount() + host.CallCount(Operation::kStringLookup) +
           host.CallCount(Operation::kLockHandle) + host.CallCount(Operation::kAbortCheck) +
           host.CallCount(Operation::kStringRelease) + host.CallCount(Operation::kReleaseService);
}

class FilterMainTest : public ::testing::Test {
protected:
    HostError Send(int32_t command, CallRecords& call) {
        return module.filter_main()(command, &call.in, &call.out, nullptr, nullptr, nullptr);
    }

    // Global setup on its own records; returns the handle the module keeps.
    HostMemHandle SetUpGlobals() {
        CallRecords call(host, {});
        EXPECT_EQ(Send(kCommandGlobalSetup, call), 0) << call.message();
        return call.out.global_data;
    }

    Host host;
    LoadedModule module = LoadedModule::Load(HALVEX_MODULE_PATH);
};

TEST_F(FilterMainTest, CommandsWithoutHandlerSucceedAndTouchNothing) {
    // Commands compare as unsigned: negative ones are just large unknown commands.
    const int32_t commands[] = {2, 5, 6, 7, 8, 9, 10, 12, 13, 15, 16, 1000, -1, INT32_MIN};
    HostMemHandle globals = SetUpGlobals();
    for (int32_t command : commands) {
        SCOPED_TRACE("command " + std::to_string(command));
        CallRecords call(host, {}, globals);
        call.out.out_flags = 0x1;
        const RecordBytes before(call);
        host.ResetCallCounts();
        EXPECT_EQ(Send(command, call), 0);
        EXPECT_TRUE(RecordBytes(call) == before);
        EXPECT_EQ(AllHostCalls(host), 0);
    }
}

TEST_F(FilterMainTest, GlobalSetupKeepsTheLoadedTableAndDeclaresWhatTheEffectCan) {
    CallRecords call(host, {});
    call.out.out_flags = 0x1;  // the host's own bits stay: the effect ORs its flags in
    call.out.out_flags2 = 0x2;
    ASSERT_EQ(Send(kCommandGlobalSetup, call), 0);

    EXPECT_EQ(call.out.version, 0x98600u);
    EXPECT_EQ(call.out.out_flags, 0x1u | 0x6000000u);
    EXPECT_EQ(call.out.out_flags2, 0x2u | 0x8000080u);
    EXPECT_EQ(call.message(), "");
    ASSERT_NE(call.out.global_data, nullptr);
    EXPECT_EQ(call.in.global_data, call.out.global_data);

    // The handle's one word is the table the host loaded.
    const uint64_t table = *static_cast<uint64_t*>(*call.out.global_data);
    EXPECT_STREQ(call.in.string_lookup(table, 37, 0, 0), "Path");
    EXPECT_EQ(host.accounting().live_handles, 1);
    EXPECT_EQ(host.accounting().loaded_string_tables, 1);
}

// A string loader that loads the table and then reports an error, as a host might when it
// fails after the table was made.
HostStringLoadFunc g_real_string_load = nullptr;
HostError LoadThenFail(uint64_t* table, int32_t constant) {
    const HostError error = g_real_string_load(table, constant);
    return error != 0 ? error : 21;
}

struct SetupFailureCase {
    const char* name;
    Operation failing;  // the host operation made to fail; kStringLoad with load_then_fail
    bool load_then_fail;
    HostError expected;
};

TEST_F(FilterMainTest, FailedGlobalSetupKeepsNothingAndSaysSo) {
    const SetupFailureCase cases[] = {
        {"string table cannot be loaded", Operation::kStringLoad, false, 7},
        {"loader fails after making the table", Operation::kStringLoad, true, 21},
        {"no memory for the global data", Operation::kNewHandle, false, 4},
    };
    for (const SetupFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.ClearFaults();
        host.ResetCallCounts();
        CallRecords call(host, {});
        if (c.load_then_fail) {
            g_real_string_load = call.in.string_load;
            call.in.string_load = LoadThenFail;
        } else {
            host.FailNthCall(c.failing, 1, 7);
        }
        EXPECT_EQ(Send(kCommandGlobalSetup, call), c.expected);
        EXPECT_EQ(call.message(), kSetupFailedMessage);
        EXPECT_EQ(call.out.out_flags, 0x100u);
        EXPECT_EQ(call.out.out_flags2, 0u);
        EXPECT_EQ(call.out.version, 0u);
        EXPECT_EQ(call.out.global_data, nullptr);
        EXPECT_EQ(call.in.global_data, nullptr);
        // Whatever table the loader left is released; no handle is kept.
        EXPECT_TRUE(host.accounting().EffectHoldsNothing());
    }
}

TEST_F(FilterMainTest, FailedLoadDoesNotReleaseTheStoredTable) {
    // The word still holds the module's own descriptor: there is no table to release.
    host.FailNthCall(Operation::kStringLoad, 1, 7);
    CallRecords call(host, {});
    EXPECT_EQ(Send(kCommandGlobalSetup, call), 7);
    EXPECT_EQ(host.CallCount(Operation::kStringRelease), 0);
}

TEST_F(FilterMainTest, AboutShowsNameVersionAndDescription) {
    CallRecords call(host, {}, SetUpGlobals());
    EXPECT_EQ(Send(kCommandAbout, call), 0);
    EXPECT_EQ(call.message(),
              "Halvex Key, v1.3#{cr}#{cr}Extracts an object from an image based on inside and "
              "outside paths.");
    EXPECT_EQ(call.out.out_flags, 0u);
}

TEST_F(FilterMainTest, AboutFormatsTheHostsTextOfStringZero) {
    // The version numbers are arguments of the host's formatter, not part of the text.
    host.SetTranslations({{"$$$/KV/Halvex_Key/LStr/0000", "Halvex Key %ld-%ld"}});
    CallRecords call(host, {}, SetUpGlobals());
    EXPECT_EQ(Send(kCommandAbout, call), 0);
    EXPECT_EQ(call.message(), "Halvex Key 1-3");
}

TEST_F(FilterMainTest, GlobalSetdownReleasesEverything) {
    CallRecords call(host, {}, SetUpGlobals());
    call.out.global_data = call.in.global_data;
    EXPECT_EQ(Send(kCommandGlobalSetdown, call), 0);
    EXPECT_EQ(call.in.global_data, nullptr);
    EXPECT_EQ(call.out.global_data, nullptr);
    EXPECT_TRUE(host.accounting().EffectHoldsNothing());
}

TEST_F(FilterMainTest, GlobalSetdownWithoutGlobalDataTouchesNothing) {
    CallRecords call(host, {});
    const RecordBytes before(call);
    EXPECT_EQ(Send(kCommandGlobalSetdown, call), 0);
    EXPECT_TRUE(RecordBytes(call) == before);
    EXPECT_EQ(AllHostCalls(host), 0);
}

TEST_F(FilterMainTest, ParameterSetupReportsTheWholeList) {
    CallRecords call(host, {}, SetUpGlobals());
    EXPECT_EQ(Send(kCommandParamsSetup, call), 0);
    EXPECT_EQ(call.out.num_params, 115);
    EXPECT_EQ(call.added_params().size(), 114u);
    EXPECT_EQ(call.out.out_flags, 0u);
}

// A host whose callback throws (a C++ host, say) must not have the exception unwind through
// the module: the command ends with an error code instead.
TEST_F(FilterMainTest, AnExceptionFromTheHostEndsTheCommandWithAnErrorCode) {
    struct Case {
        const char* what;
        HostError (*add_param)(HostEffectRef, int32_t, const ParamDef*);
        HostError expected;
    };
    const Case cases[] = {
        {"out of memory",
         [](HostEffectRef, int32_t, const ParamDef*) -> HostError { throw std::bad_alloc(); },
         kHostErrorOutOfMemory},
        {"anything else", [](HostEffectRef, int32_t, const ParamDef*) -> HostError { throw 42; },
         kHostErrorInternal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallRecords call(host, {}, SetUpGlobals());
        call.in.add_param = c.add_param;
        EXPECT_EQ(Send(kCommandParamsSetup, call), c.expected);
    }
}

TEST_F(FilterMainTest, RenderAndPanelUpdateAreHandedOnAndTheirCodesReturned) {
    // Without a broker neither handler can borrow its services: its own error comes back.
    const int32_t commands[] = {kCommandRender, kCommandUpdateParamsUi};
    for (int32_t command : commands) {
        SCOPED_TRACE("command " + std::to_string(command));
        EffectInstance effect(host, module);
        effect.settings().with_broker = false;
        ASSERT_EQ(effect.GlobalSetup().error, 0);
        ASSERT_EQ(effect.ParamsSetup().error, 0);
        OwnedWorld input = host.MakeWorld(4, 4, Depth::k8);
        OwnedWorld output = host.MakeWorld(4, 4, Depth::k8);
        const CallResult result = command == kCommandRender
                                      ? effect.Render(input.world(), output.world())
                                      : effect.UpdateParamsUi();
        EXPECT_EQ(result.error, 516);
        EXPECT_EQ(result.message(), "Error loading suite.");
    }
}

}  // namespace
