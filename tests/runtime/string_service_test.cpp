// The string service: an effect's stored table loaded once, display texts by index, optional
// translations, release.
#include <gtest/gtest.h>

#include <string>

#include "halvex/runtime/call_records.h"
#include "halvex/runtime/host.h"

namespace halvex::runtime {
namespace {

constexpr int32_t kFormat = 4201;

// A small table as an effect stores it: key "=" default text, then the terminating entry.
struct StoredTable {
    char about[40] = "$$$/KV/Test/LStr/0000=About %ld.%ld";
    char empty[24] = "$$$/KV/Test/LStr/0001=";
    char two_equals[40] = "$$$/KV/Test/LStr/0002=Brush=Soft";
    char no_equals[24] = "$$$/KV/Test/LStr/0003";
    StringTableEntry entries[5] = {{about, {}},
                                   {empty, {}},
                                   {two_equals, {}},
                                   {no_equals, {}},
                                   {nullptr, {~uint64_t{0}, ~uint64_t{0}, 0}}};
    StringTableDescriptor descriptor{"Test", 5, entries, 0};
};

class StringServiceTest : public testing::Test {
protected:
    // Loads the stored table; the word holds the loaded table afterwards.
    uint64_t Load() {
        uint64_t word = reinterpret_cast<uint64_t>(&stored.descriptor);
        EXPECT_EQ(call.in.string_load(&word, kFormat), kHostErrorNone);
        return word;
    }
    std::string Lookup(uint64_t table, int32_t index) {
        const char* text = call.in.string_lookup(table, index, 0, 0);
        return text != nullptr ? text : "(none)";
    }

    StoredTable stored;
    Host host;
    CallRecords call{host, {}};
};

TEST_F(StringServiceTest, LookupGivesTheTextAfterTheFirstEquals) {
    const uint64_t table = Load();
    EXPECT_EQ(host.accounting().loaded_string_tables, 1);
    EXPECT_EQ(Lookup(table, 0), "About %ld.%ld");
    EXPECT_EQ(Lookup(table, 1), "");
    EXPECT_EQ(Lookup(table, 2), "Brush=Soft");
    EXPECT_EQ(Lookup(table, 3), "");        // all key: never the key itself
    EXPECT_EQ(Lookup(table, 4), "(none)");  // the terminating entry has no text
    EXPECT_EQ(Lookup(table, -1), "(none)");

    uint64_t word = table;
    EXPECT_EQ(call.in.string_release(&word), kHostErrorNone);
    EXPECT_EQ(word, 0u);
    EXPECT_TRUE(host.accounting().EffectHoldsNothing());
}

TEST_F(StringServiceTest, TextsStayPutWhileTheTableIsLoaded) {
    const uint64_t table = Load();
    const char* label = call.in.string_lookup(table, 2, 0, 0);
    for (int32_t i = 0; i < 4; ++i) call.in.string_lookup(table, i, 0, 0);
    // The effect hands this pointer to the host's panel and keeps it there.
    EXPECT_EQ(call.in.string_lookup(table, 2, 0, 0), label);
    EXPECT_STREQ(label, "Brush=Soft");
    uint64_t word = table;
    call.in.string_release(&word);
}

TEST_F(StringServiceTest, TranslationsReplaceTheDefaultByKey) {
    host.SetTranslations({{"$$$/KV/Test/LStr/0002", "Pinsel"}, {"$$$/KV/Other", "unused"}});
    const uint64_t table = Load();
    EXPECT_EQ(Lookup(table, 2), "Pinsel");
    EXPECT_EQ(Lookup(table, 0), "About %ld.%ld");
    uint64_t word = table;
    call.in.string_release(&word);
}

TEST_F(StringServiceTest, RefusesWhatItCannotRead) {
    uint64_t word = reinterpret_cast<uint64_t>(&stored.descriptor);
    EXPECT_EQ(call.in.string_load(&word, 4200), kHostErrorBadCallbackParameter);
    stored.descriptor.count = 4;  // the terminating entry left out
    EXPECT_EQ(call.in.string_load(&word, kFormat), kHostErrorBadCallbackParameter);
    EXPECT_EQ(word, reinterpret_cast<uint64_t>(&stored.descriptor));
    uint64_t none = 0;
    EXPECT_EQ(call.in.string_load(&none, kFormat), kHostErrorBadCallbackParameter);
    EXPECT_EQ(call.in.string_release(&word), kHostErrorBadCallbackParameter);
    EXPECT_EQ(call.in.string_lookup(word, 0, 0, 0), nullptr);
    EXPECT_TRUE(host.accounting().EffectHoldsNothing());
}

}  // namespace
}  // namespace halvex::runtime
