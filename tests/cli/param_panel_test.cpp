/*
 * Builds one small parameter panel by hand and drives the command line's parameter handling with
 * it. Definitions become a ParamPanel, which resolves names and "#" indices to rows;
 * ParseAssignment uses it to turn NAME=VALUE text into a stored value, and ResolveValue then
 * settles mask names and numbers against a mask list. Values of sliders are 16.16 fixed point, so
 * 0x10000 stands for 1. Failures arrive as CliError, and mostly a telling part of the message is
 * checked.
 */
#include "halvex/cli/param_panel.h"

#include <gtest/gtest.h>

#include <cstring>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/param_assignment.h"

namespace halvex::cli {
namespace {

// A small panel with the shapes that matter: a unique name inside a group, two groups of the
// same name holding the same names, and a checkbox named by its label.
std::vector<ParamDef> Definitions() {
    // The first definition is there only to take index 0, so that id and position in the vector
    // agree for each one added.
    std::vector<ParamDef> defs(1);  // index 0: the input layer
    // The reference returned points into the vector and is good only until the next add, which may
    // move the elements. Callers below finish setting a definition before they add another.
    auto add = [&](int32_t type, const char* name) -> ParamDef& {
        ParamDef def{};
        def.id = static_cast<int32_t>(defs.size());
        def.type = type;
        // Copying at most one byte less than the array leaves the zero that def{} put at its end,
        // so the name stays terminated.
        std::strncpy(def.name, name, sizeof def.name - 1);
        defs.push_back(def);
        return defs.back();
    };
    add(kParamTypePath, "Foreground (Inside)").u.path.default_value = 1;      // 1
    add(kParamTypeGroupStart, "Additional");                                  // 2
    add(kParamTypePath, "Foreground 2");                                      // 3
    add(kParamTypeGroupEnd, "");                                              // 4
    // Each pass adds six definitions: two group starts, a path, a slider and two group ends. That
    // puts Path at 7 and 13 and Brush Radius at 8 and 14, under names that differ only in the
    // outer group.
    for (const char* outer : {"Cleanup Foreground", "Cleanup Background"}) {  // 5..10, 11..16
        add(kParamTypeGroupStart, outer);
        add(kParamTypeGroupStart, "Cleanup 1");
        add(kParamTypePath, "Path");
        SliderValue& radius = add(kParamTypeSlider, "Brush Radius").u.slider;
        // In 16.16 fixed point these are 1, 1000 and 5: 0x3E8 is 1000, shifted left by 16 bits.
        radius.valid_min = 0x10000;
        radius.valid_max = 0x3E80000;
        radius.default_value = 0x50000;
        add(kParamTypeGroupEnd, "");
        add(kParamTypeGroupEnd, "");
    }
    SliderValue& thin = add(kParamTypeSlider, "Edge Thin").u.slider;  // 17
    // This is -100 in 16.16 fixed point, the two's complement of 0x640000. The literal is
    // unsigned, hence the cast.
    thin.valid_min = static_cast<int32_t>(0xFF9C0000);
    thin.valid_max = 0x640000;
    add(kParamTypeCheckbox, "").u.checkbox.label = "Invert Extraction";          // 18
    SliderValue& blend = add(kParamTypeSlider, "Blend with Original").u.slider;  // 19
    blend.valid_max = 0x10000;
    blend.display_flags = kSliderDisplayPercent;
    return defs;
}

TEST(ParamPanel, QualifiesOnlyTheNamesThatRepeat) {
    const ParamPanel panel = ParamPanel::FromDefinitions(Definitions());
    // Twenty definitions give nineteen rows, because the input layer at index 0 has none.
    ASSERT_EQ(panel.rows().size(), 19u);
    // Rows start at parameter 1, so the row of parameter n is at n - 1.
    auto name = [&](int32_t index) {
        return panel.rows()[static_cast<std::size_t>(index - 1)].qualified_name;
    };
    EXPECT_EQ(name(1), "Foreground (Inside)");
    // This one sits inside the group "Additional" but keeps its bare name, since no other
    // parameter shares it. Path and Brush Radius occur twice and so carry their whole chain of
    // groups.
    EXPECT_EQ(name(3), "Foreground 2");
    EXPECT_EQ(name(4), "Additional") << "a group end is named after its group";
    EXPECT_EQ(name(6), "Cleanup Foreground/Cleanup 1");
    EXPECT_EQ(name(7), "Cleanup Foreground/Cleanup 1/Path");
    EXPECT_EQ(name(14), "Cleanup Background/Cleanup 1/Brush Radius");
    EXPECT_EQ(name(18), "Invert Extraction");
}

TEST(ParamPanel, FindsByAnyUnambiguousNameOrIndex) {
    const ParamPanel panel = ParamPanel::FromDefinitions(Definitions());
    EXPECT_EQ(panel.Find("Edge Thin").index, 17);
    // A qualified name is accepted even where the bare one would do.
    EXPECT_EQ(panel.Find("Additional/Foreground 2").index, 3);
    EXPECT_EQ(panel.Find("Cleanup Background/Cleanup 1/Path").index, 13);
    EXPECT_EQ(panel.Find("#8").index, 8);
    // As people type them: blanks around the name and its "/", and any case where only one
    // name matches.
    EXPECT_EQ(panel.Find(" Edge Thin\t").index, 17);
    EXPECT_EQ(panel.Find("edge THIN").index, 17);
    EXPECT_EQ(panel.Find("cleanup background / cleanup 1 / path").index, 13);

    struct Case {
        const char* name;
        const char* message;
    };
    // Ignoring case does not loosen the rule on repeats: "brush radius" still matches two sliders.
    // A group is refused whether it is reached by name or by index.
    const Case cases[] = {
        {"Edge Thick", "unknown parameter \"Edge Thick\""},
        {"Brush Radius",
         "names 2 parameters; qualify it by its groups: \"Cleanup Foreground/Cleanup 1/Brush "
         "Radius\""},
        {"brush radius", "names 2 parameters"},
        {"Additional", "is a group, not a value"},
        {"#4", "parameter #4 (Additional) is a group end, not a value"},
        {"#99", "no such index"},
        {"#x", "no such index"},
    };
    for (const Case& c : cases) {
        try {
            // Find must throw here; coming back at all is the failure, so its result is not looked
            // at.
            panel.Find(c.name);
            ADD_FAILURE() << c.name;
        } catch (const CliError& error) {
            EXPECT_EQ(error.code(), ExitCode::kBadInput);
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

// ParseAssignment looks the name up in the panel, reads the value by the type of the parameter and
// checks it against the declared range before storing it.
TEST(ParamAssignment, ChecksValuesAgainstTheDeclaredRanges) {
    const ParamPanel panel = ParamPanel::FromDefinitions(Definitions());
    EXPECT_EQ(ParseAssignment("Edge Thin=-100", panel).value, static_cast<int32_t>(0xFF9C0000));
    // 2.5 x 65536 = 163840, which is 0x28000.
    EXPECT_EQ(ParseAssignment("#17=2.5", panel).value, 0x28000);
    EXPECT_EQ(ParseAssignment("Invert Extraction=on", panel).value, 1);
    EXPECT_EQ(ParseAssignment("Cleanup Foreground/Cleanup 1/Brush Radius=1000", panel).value,
              0x3E80000);
    EXPECT_EQ(ParseAssignment("Edge Thin = 2.5 ", panel).value, 0x28000);
    // 25% is 0.25 on this slider, and 0.25 x 65536 = 0x4000.
    EXPECT_EQ(ParseAssignment("blend with original= 25 %", panel).value, 0x4000)
        << "a slider of 0 .. 1";

    const std::vector<runtime::Mask> masks = {runtime::Mask{"hair", {}}, runtime::Mask{"face", {}}};
    // ParseAssignment is given no masks, so a name such as "hair" has to wait for ResolveValue.
    // That yields a mask number counted from 1, with 0 for "none".
    ParamAssignment by_name = ParseAssignment("Foreground 2=hair", panel);
    EXPECT_EQ(ResolveValue(by_name, masks), 1);
    EXPECT_EQ(ResolveValue(ParseAssignment("Foreground 2=2", panel), masks), 2);
    EXPECT_EQ(ResolveValue(ParseAssignment("Foreground 2=none", panel), masks), 0);

    struct Case {
        const char* text;
        const char* message;
    };
    // The limits themselves are allowed, as -100 and 1000 above show, but 100.001 is already too
    // much. A mask number of -1 can be refused without knowing the masks.
    const Case cases[] = {
        {"Edge Thin", "expected NAME=VALUE"},
        {"=3", "expected NAME=VALUE"},
        {"Edge Thin=100.001",
         "parameter \"Edge Thin\" (#17): 100.001 is outside its range -100 .. 100"},
        {"Cleanup Foreground/Cleanup 1/Brush Radius=0.5", "is outside its range 1 .. 1000"},
        {"Edge Thin=wide", "\"wide\" is not a number"},
        {"Invert Extraction=2", "is not on or off"},
        {"Foreground 2=-1", "mask number -1 does not exist"},
        {"Edge Thin=150%",
         "parameter \"Edge Thin\" (#17): 150%: a percentage is taken only by the sliders of range "
         "0 "
         ".. 1; give a number in -100 .. 100"},
        {"Invert Extraction=100%", "is not on or off"},
        {" = 3", "expected NAME=VALUE"},
    };
    for (const Case& c : cases) {
        try {
            ParseAssignment(c.text, panel);
            ADD_FAILURE() << c.text;
        } catch (const CliError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    // Both values are well formed and fail only against the list: it holds two masks, and neither
    // is called "skin".
    for (const char* text : {"Foreground 2=3", "Foreground 2=skin"}) {
        try {
            ResolveValue(ParseAssignment(text, panel), masks);
            ADD_FAILURE() << text;
        } catch (const CliError& error) {
            EXPECT_NE(std::string(error.what()).find("parameter \"Foreground 2\""),
                      std::string::npos)
                << error.what();
        }
    }
}

TEST(ParamAssignment, SaysWhatASecondValueOrASharedMaskNameLeavesOpen) {
    const ParamPanel panel = ParamPanel::FromDefinitions(Definitions());
    // Three of the four set parameter 17, each spelled differently. Repeats must therefore be
    // found by the parameter reached, while the message quotes each text as it was typed.
    const std::vector<ParamAssignment> assignments = {
        ParseAssignment("Edge Thin=1", panel), ParseAssignment("Invert Extraction=on", panel),
        ParseAssignment("edge thin = 2", panel), ParseAssignment("#17=3", panel)};
    EXPECT_EQ(RepeatedAssignments(assignments, "--set "),
              std::vector<std::string>{
                  "--set \"Edge Thin=1\", --set \"edge thin = 2\" and --set \"#17=3\" all set "
                  "\"Edge Thin\" (#17); the last one holds"});
    EXPECT_TRUE(RepeatedAssignments({assignments[0], assignments[1]}, "").empty());

    // The name "hair" now fits masks 1 and 3. Picking either silently could key with the wrong
    // path, so only a number will do.
    const std::vector<runtime::Mask> masks = {runtime::Mask{"hair", {}}, runtime::Mask{"face", {}},
                                              runtime::Mask{"hair", {}}};
    try {
        ResolveValue(ParseAssignment("Foreground 2=hair", panel), masks);
        ADD_FAILURE();
    } catch (const CliError& error) {
        EXPECT_STREQ(
            error.what(),
            "parameter \"Foreground 2\": 2 masks are named \"hair\" (masks 1 and 3); give the "
            "number of the one to use");
    }
}

TEST(ParamPanel, ShowsHowValuesAreTyped) {
    const ParamPanel panel = ParamPanel::FromDefinitions(Definitions());
    const PanelRow& blend = panel.Find("Blend with Original");
    // A percentage can be typed for this slider because it spans 0 .. 1; Edge Thin spans -100 ..
    // 100, where "50%" would have no clear meaning.
    EXPECT_TRUE(TakesPercent(blend));
    EXPECT_EQ(UnitText(blend), "percent");
    EXPECT_EQ(RangeText(blend), "0 .. 1, or 0% .. 100%");
    EXPECT_FALSE(TakesPercent(panel.Find("Edge Thin")));
    EXPECT_EQ(RangeText(panel.Find("Edge Thin")), "-100 .. 100");
}

}  // namespace
}  // namespace halvex::cli
