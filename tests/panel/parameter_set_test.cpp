// Parameter setup through the loaded module: the 114 definitions the host receives, field by
// field, against the panel as the effect documents it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "halvex/runtime/call_records.h"
#include "halvex/runtime/effect_instance.h"
#include "halvex/runtime/host.h"
#include "halvex/runtime/loader.h"
#include "host/entry.h"

namespace {

using halvex::runtime::CallRecords;
using halvex::runtime::EffectInstance;
using halvex::runtime::Host;
using halvex::runtime::LoadedModule;
using halvex::runtime::Operation;

// Slider values in 16.16 fixed point, as the panel's documentation lists them.
constexpr int32_t k0 = 0, k1 = 0x10000, k5 = 0x50000, k10 = 0xA0000, k25 = 0x190000, k50 = 0x320000,
                  k100 = 0x640000, k1000 = 0x3E80000, kHalf = 0x8000,
                  kMinus100 = static_cast<int32_t>(0xFF9C0000);

// One slider's numbers in the order the panel lists them: valid range, slider range, default,
// precision, display flags. Slider{k1, k1000, k1, k25, k5, 0, 0} is valid from 1 to 1000, slides
// from 1 to 25 and starts at 5.
struct Slider {
    int32_t valid_min, valid_max, slider_min, slider_max, default_value;
    int16_t precision, display_flags;
};

// The definitions the host should receive, index by index, written from the panel's
// documentation rather than from the effect's own table.
class ExpectedPanel {
public:
    // Entry 0 is the input layer, which the effect doesn't add. It stays zeroed and is never
    // compared, and its place lets every other definition be addressed by its parameter index.
    ExpectedPanel() : defs_(115) {
        Path(1, "Foreground (Inside)", 0x40, 1);
        Group(2, "Additional Foreground");
        // The numbering goes on from the primary path, which counts as the first: index 3 is
        // "Foreground 2" and index 11 is "Foreground 10".
        for (int i = 3; i <= 11; ++i) Path(i, "Foreground " + std::to_string(i - 1), 0x40, 0);
        End(12);
        Path(13, "Background (Outside)", 0x40, 2);
        Group(14, "Additional Background");
        for (int i = 15; i <= 23; ++i) Path(i, "Background " + std::to_string(i - 13), 0x40, 0);
        End(24);
        Add(25, kParamTypeSlider, "Single Mask Highlight Radius", 0x20,
            Slider{k1, k1000, k1, k25, k5, 0, 0});
        Group(26, "Cleanup Foreground");
        // Each group takes five indices, so k = 0 fills 27 to 31 and k = 7 fills 62 to 66. Index
        // 67 then closes the enclosing group.
        for (int k = 0; k < 8; ++k) CleanupGroup(27 + 5 * k, k);
        End(67);
        Group(68, "Cleanup Background");
        // The same layout from 69: the last group fills 104 to 108, just before the closing entry
        // at 109.
        for (int k = 0; k < 8; ++k) CleanupGroup(69 + 5 * k, k);
        End(109);
        Add(110, kParamTypeSlider, "Edge Thin", 0, Slider{kMinus100, k100, k0, k5, k0, 1, 0});
        Add(111, kParamTypeSlider, "Edge Feather", 0, Slider{k0, k100, k0, k10, k0, 1, 0});
        Add(112, kParamTypeSlider, "Edge Threshold", 0, Slider{k0, k1, k0, k1, k0, 1, 2});
        // The label is left null here, because the byte comparison clears the received pointer
        // before comparing.
        Add(113, kParamTypeCheckbox, "", 0);
        Add(114, kParamTypeSlider, "Blend with Original", 0, Slider{k0, k1, k0, k1, k0, 1, 1});
    }

    const ParamDef& operator[](int index) const { return defs_[index]; }

private:
    // Fills what all types share and returns the entry, so that the caller can set the union
    // member belonging to its type.
    ParamDef& Add(int index, int32_t type, const std::string& name, uint32_t flags) {
        ParamDef& def = defs_[index];
        // Clears the whole record, padding and unused union bytes included, since definitions are
        // later compared with memcmp.
        std::memset(&def, 0, sizeof def);
        def.id = index;
        def.type = type;
        // Copies at most one byte less than the field holds; the cleared last byte stays as the
        // terminator.
        std::strncpy(def.name, name.c_str(), sizeof def.name - 1);
        def.flags = flags;
        return def;
    }
    // The current value starts out equal to the default, so the expected record carries that
    // number twice.
    void Add(int index, int32_t type, const std::string& name, uint32_t flags, Slider s) {
        SliderValue& v = Add(index, type, name, flags).u.slider;
        v.value = s.default_value;
        v.valid_min = s.valid_min;
        v.valid_max = s.valid_max;
        v.slider_min = s.slider_min;
        v.slider_max = s.slider_max;
        v.default_value = s.default_value;
        v.precision = s.precision;
        v.display_flags = s.display_flags;
    }
    void Path(int index, const std::string& name, uint32_t flags, int32_t default_mask) {
        Add(index, kParamTypePath, name, flags).u.path.default_value = default_mask;
    }
    void Group(int index, const std::string& name) { Add(index, kParamTypeGroupStart, name, 0x20); }
    void End(int index) { Add(index, kParamTypeGroupEnd, "", 0); }
    // Lays out five consecutive entries from g: group start, path, radius, pressure, group end. k
    // counts from 0 but the title from 1, so k = 0 gives "Cleanup 1".
    void CleanupGroup(int g, int k) {
        Group(g, "Cleanup " + std::to_string(k + 1));
        Path(g + 1, "Path", 0, 0);
        Add(g + 2, kParamTypeSlider, "Brush Radius", 0, Slider{k1, k1000, k1, k50, k5, 1, 0});
        Add(g + 3, kParamTypeSlider, "Brush Pressure", 0, Slider{k0, k1, k0, k1, kHalf, 1, 1});
        End(g + 4);
    }

    std::vector<ParamDef> defs_;
};

// The separate checks come first so that a failure names the field; the memcmp at the end catches
// whatever they don't name.
void ExpectSameDefinition(const ParamDef& actual, const ParamDef& expected) {
    EXPECT_EQ(actual.id, expected.id);
    EXPECT_EQ(actual.type, expected.type);
    EXPECT_STREQ(actual.name, expected.name);
    EXPECT_EQ(actual.flags, expected.flags);
    EXPECT_EQ(actual.ui_flags, 0u);
    // Only the union member that fits the expected type is read; the other types rely on the byte
    // comparison.
    if (expected.type == kParamTypeSlider) {
        const SliderValue &a = actual.u.slider, &e = expected.u.slider;
        EXPECT_EQ(a.value, e.value);
        EXPECT_EQ(a.valid_min, e.valid_min);
        EXPECT_EQ(a.valid_max, e.valid_max);
        EXPECT_EQ(a.slider_min, e.slider_min);
        EXPECT_EQ(a.slider_max, e.slider_max);
        EXPECT_EQ(a.default_value, e.default_value);
        EXPECT_EQ(a.precision, e.precision);
        EXPECT_EQ(a.display_flags, e.display_flags);
    }
    if (expected.type == kParamTypePath) {
        EXPECT_EQ(actual.u.path.default_value, expected.u.path.default_value);
    }
    // Everything not named above is zero: the name's tail, the reserved words, the texts.
    // The checkbox's label pointer is the host's text; its own test reads it.
    ParamDef comparable = actual;
    // The pointer's value depends on where the module was loaded, so it can't be predicted. It is
    // cleared in a copy because the received definition is const.
    if (actual.type == kParamTypeCheckbox) comparable.u.checkbox.label = nullptr;
    EXPECT_EQ(std::memcmp(&comparable, &expected, sizeof(ParamDef)), 0) << "other bytes differ";
}

class ParameterSetTest : public ::testing::Test {
protected:
    // Global setup has to come first: the tests pass the global data it produces into their own
    // call records.
    void SetUp() override { ASSERT_EQ(effect.GlobalSetup().error, 0); }

    // Parameter setup on its own records, so that call.added_params() holds the definitions
    // exactly as the host received them (the host's own array later fills in path values).
    HostError SendParamsSetup(CallRecords& call) {
        return module.filter_main()(kCommandParamsSetup, &call.in, &call.out, nullptr, nullptr,
                                    nullptr);
    }

    // The definition of parameter index as added (index 0, the input layer, is the host's).
    static const ParamDef& Added(const CallRecords& call, int index) {
        // Parameter 1 is element 0 of the list. at() throws when the list is too short, which
        // fails the test instead of reading past the end.
        return call.added_params().at(static_cast<std::size_t>(index - 1));
    }

    Host host;
    LoadedModule module = LoadedModule::Load(HALVEX_MODULE_PATH);
    EffectInstance effect{host, module};  // holds the global data
};

TEST_F(ParameterSetTest, HostReceivesEveryDefinitionAsDocumented) {
    CallRecords call(host, {}, effect.global_data());
    ASSERT_EQ(SendParamsSetup(call), 0);
    EXPECT_EQ(call.out.num_params, 115);
    // One fewer than num_params, which also counts the input layer. It is an ASSERT because the
    // loop below reads all 114 entries.
    ASSERT_EQ(call.added_params().size(), 114u);

    const ExpectedPanel expected;
    for (int index = 1; index < 115; ++index) {
        SCOPED_TRACE("parameter " + std::to_string(index) + " " + expected[index].name);
        ExpectSameDefinition(Added(call, index), expected[index]);
    }
}

TEST_F(ParameterSetTest, CheckboxShowsItsTextBesideTheBoxOnly) {
    CallRecords call(host, {}, effect.global_data());
    ASSERT_EQ(SendParamsSetup(call), 0);
    const ParamDef& invert = Added(call, 113);
    EXPECT_STREQ(invert.name, "");
    // The host keeps the pointer, so it points into the loaded table, not into the call.
    ASSERT_NE(invert.u.checkbox.label, nullptr);
    EXPECT_STREQ(invert.u.checkbox.label, "Invert Extraction");
    EXPECT_EQ(invert.u.checkbox.value, 0);
    EXPECT_EQ(invert.u.checkbox.default_value, 0);
}

TEST(ParameterSetNames, AreTheHostsDisplayTextsCutToTheNameField) {
    const std::string long_text = "Bordure adoucie avec un nom beaucoup trop long";
    Host host;
    // The texts must be in place before setup runs, as the names are compared after it. That is
    // why this test builds its own host instead of using the fixture, whose SetUp has already run
    // global setup.
    host.SetTranslations({{"$$$/KV/Halvex_Key/LStr/0037", "Chemin"},
                          {"$$$/KV/Halvex_Key/LStr/0041", long_text},
                          {"$$$/KV/Halvex_Key/LStr/0024", "Inverser"}});
    const LoadedModule module = LoadedModule::Load(HALVEX_MODULE_PATH);
    EffectInstance effect(host, module);
    ASSERT_EQ(effect.GlobalSetup().error, 0);
    ASSERT_EQ(effect.ParamsSetup().error, 0);
    // The path entries of the first and last cleanup group on each side: 27 + 1, 62 + 1, 69 + 1
    // and 104 + 1. All of them share one translated text.
    for (int path : {28, 63, 70, 105}) EXPECT_STREQ(effect.params()[path].name, "Chemin");
    // 31 characters and the terminator fill the name field, so the text ends as "Bordure adoucie
    // avec un nom bea".
    EXPECT_EQ(std::string(effect.params()[111].name), long_text.substr(0, 31));
    EXPECT_STREQ(effect.params()[113].u.checkbox.label, "Inverser");
}

TEST_F(ParameterSetTest, FailingThirdAddEndsSetupWithItsCode) {
    host.ResetCallCounts();
    host.FailNthCall(Operation::kAddParam, 3, 11);
    CallRecords call(host, {}, effect.global_data());
    // A value no real count could have, so that any write to the field during the failed setup
    // would show.
    call.out.num_params = -5;
    EXPECT_EQ(SendParamsSetup(call), 11);
    // Exactly three: two adds that succeeded and the one refused, with no attempt at a fourth.
    EXPECT_EQ(host.CallCount(Operation::kAddParam), 3);
    ASSERT_EQ(call.added_params().size(), 2u);
    EXPECT_EQ(call.added_params()[1].id, 2);
    EXPECT_EQ(call.out.num_params, -5);  // not written
    EXPECT_EQ(call.out.out_flags, 0u);   // and no message
    EXPECT_EQ(call.message(), "");
}

}  // namespace
