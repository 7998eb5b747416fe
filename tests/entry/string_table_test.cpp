// The stored string table as the host's loader receives it from the loaded module, and the
// display texts of the table that global setup keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "halvex/runtime/call_records.h"
#include "halvex/runtime/host.h"
#include "halvex/runtime/loader.h"
#include "host/entry.h"

namespace {

using halvex::runtime::CallRecords;
using halvex::runtime::Host;
using halvex::runtime::LoadedModule;

// The lines below keep their columns: they are read as a table.
// clang-format off
// Display texts by index; each is stored behind the key "$$$/KV/Halvex_Key/LStr/NNNN=".
const char* const kDisplayTexts[] = {
    "Halvex Key, v%ld.%ld#{cr}#{cr}Extracts an object from an image based on inside and outside "
    "paths.",
    "Foreground (Inside)", "Additional Foreground", "Foreground 2", "Foreground 3",
    "Foreground 4", "Foreground 5", "Foreground 6", "Foreground 7", "Foreground 8",
    "Foreground 9", "Foreground 10", "Background (Outside)", "Additional Background",
    "Background 2", "Background 3", "Background 4", "Background 5", "Background 6",
    "Background 7", "Background 8", "Background 9", "Background 10", "", "Invert Extraction",
    "Error loading suite.", "Error releasing suite.", "Cleanup Foreground",
    "Cleanup Background", "Cleanup 1", "Cleanup 2", "Cleanup 3", "Cleanup 4", "Cleanup 5",
    "Cleanup 6", "Cleanup 7", "Cleanup 8", "Path", "Brush Radius", "Brush Pressure",
    "Edge Threshold", "Edge Feather", "Edge Thin", "Blend with Original",
    "Single Mask Highlight Radius",
};
// clang-format on
constexpr int kStringCount = 45;
static_assert(std::size(kDisplayTexts) == kStringCount);

std::string Key(int index) {
    char key[32];
    std::snprintf(key, sizeof key, "$$$/KV/Halvex_Key/LStr/%04d", index);
    return key;
}

// What the module handed to the host's loader, copied before the host saw it.
struct LoaderArguments {
    const StringTableDescriptor* descriptor = nullptr;
    int32_t constant = 0;
    std::string name;
    uint64_t count = 0, reserved = 0;
    std::vector<StringTableEntry> entries;
    std::vector<std::string> texts;
};
LoaderArguments g_seen;
HostStringLoadFunc g_real_load = nullptr;

HostError RecordingLoad(uint64_t* table, int32_t constant) {
    const auto* descriptor = reinterpret_cast<const StringTableDescriptor*>(*table);
    g_seen.descriptor = descriptor;
    g_seen.constant = constant;
    g_seen.name = descriptor->name;
    g_seen.count = descriptor->count;
    g_seen.reserved = descriptor->reserved;
    g_seen.entries.assign(descriptor->entries, descriptor->entries + descriptor->count);
    for (const StringTableEntry& entry : g_seen.entries) {
        g_seen.texts.push_back(entry.text != nullptr ? entry.text : "(null)");
    }
    return g_real_load(table, constant);
}

class StringTableTest : public ::testing::Test {
protected:
    // Global setup with a loader that records its arguments; returns the table kept in
    // the global data.
    uint64_t SetUpGlobals(CallRecords& call) {
        g_real_load = call.in.string_load;
        call.in.string_load = RecordingLoad;
        EXPECT_EQ(module.filter_main()(kCommandGlobalSetup, &call.in, &call.out, nullptr, nullptr,
                                       nullptr),
                  0);
        return *static_cast<uint64_t*>(*call.out.global_data);
    }

    Host host;
    LoadedModule module = LoadedModule::Load(HALVEX_MODULE_PATH);
};

TEST_F(StringTableTest, LoaderReceivesTheDescriptorAndTheConstant) {
    CallRecords call(host, {});
    SetUpGlobals(call);
    ASSERT_NE(g_seen.descriptor, nullptr);
    EXPECT_EQ(g_seen.constant, 4201);
    EXPECT_EQ(g_seen.name, "QLMR_KRV_Extract");
    EXPECT_EQ(g_seen.count, 46u);  // the 45 strings and the terminating entry
    EXPECT_EQ(g_seen.reserved, 0u);
}

TEST_F(StringTableTest, EntriesHoldKeyAndDefaultTextThenTheTerminatingEntry) {
    CallRecords call(host, {});
    SetUpGlobals(call);
    ASSERT_EQ(g_seen.entries.size(), 46u);
    for (int i = 0; i < kStringCount; ++i) {
        SCOPED_TRACE("string " + std::to_string(i));
        EXPECT_EQ(g_seen.texts[i], Key(i) + "=" + kDisplayTexts[i]);
        for (uint64_t word : g_seen.entries[i].host_word) EXPECT_EQ(word, 0u);
    }
    const StringTableEntry& end = g_seen.entries[45];
    EXPECT_EQ(end.text, nullptr);
    EXPECT_EQ(end.host_word[0], ~uint64_t{0});
    EXPECT_EQ(end.host_word[1], ~uint64_t{0});
    EXPECT_EQ(end.host_word[2], 0u);
}

TEST_F(StringTableTest, LoadedTableGivesEveryDisplayText) {
    CallRecords call(host, {});
    const uint64_t table = SetUpGlobals(call);
    for (int i = 0; i < kStringCount; ++i) {
        SCOPED_TRACE("string " + std::to_string(i));
        EXPECT_STREQ(call.in.string_lookup(table, i, 0, 0), kDisplayTexts[i]);
    }
}

}  // namespace
