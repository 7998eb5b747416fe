// Registration through the loaded module's PluginDataEntryFunction, with a callback that
// records what the host is told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halvex/runtime/loader.h"
#include "host/entry.h"

namespace {

using halvex::runtime::LoadedModule;
using halvex::runtime::RegisteredEntry;

// Calls the entry function of a loaded module with a recording callback, then checks the recorded
// call and the returned error. The callback appends its nine arguments to a global vector and
// answers with a second global, which the test sets beforehand. Both globals outlive a pass of the
// loop, so they are set anew before the module is called.
std::vector<RegisteredEntry> g_calls;
HostError g_callback_result = 0;

HostError RecordRegistration(void* host, const char* name_key, const char* match_name,
                             const char* category_key, const char* entry_point_name, uint32_t kind,
                             int32_t version, int32_t sub_version, int32_t registration_value) {
    g_calls.push_back({host, name_key, match_name, category_key, entry_point_name, kind, version,
                       sub_version, registration_value});
    return g_callback_result;
}

TEST(Registration, OneEntryWithItsNineArgumentsAndTheCallbacksResult) {
    const LoadedModule module = LoadedModule::Load(HALVEX_MODULE_PATH);
    int host_object = 0;
    // Zero, a positive and a negative result must all come back unchanged, so the module may not
    // reduce them to success or failure.
    for (HostError result : {0, 7, -1}) {
        SCOPED_TRACE("callback returns " + std::to_string(result));
        g_calls.clear();
        g_callback_result = result;
        EXPECT_EQ(module.plugin_data_entry()(&host_object, RecordRegistration), result);

        // An assertion, because the next line reads element 0, which an empty vector lacks.
        ASSERT_EQ(g_calls.size(), 1u);
        const RegisteredEntry& entry = g_calls[0];
        EXPECT_EQ(entry.host, &host_object);
        EXPECT_EQ(entry.name_key, "$$$/KV/Effect/Name/HalvexKey=Halvex Key");
        EXPECT_EQ(entry.match_name, "QLMR KRV Extract");
        EXPECT_EQ(entry.category_key, "$$$/Framewell/FiltersAndEffects/Category/Keying=Keying");
        EXPECT_EQ(entry.entry_point_name, "FilterMain");
        EXPECT_EQ(entry.kind, 0x65464B54u);  // "eFKT"
        EXPECT_EQ(entry.version, 13);
        EXPECT_EQ(entry.sub_version, 28);
        EXPECT_EQ(entry.registration_value, 1);
    }
}

}  // namespace
