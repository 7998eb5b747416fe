/*
 * Writes masks and parameters as JSON or SVG text and reads the text back with the program's own
 * readers. JSON has to return each mask exactly, keys and tangents included. SVG holds no keys, so
 * it carries the shapes at one chosen time and is compared with a small tolerance. Saved
 * parameters come back as NAME=VALUE strings, in the form that assignments on the command line
 * take.
 */
#include "halvex/cli/path_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/path_file_params.h"
#include "halvex/cli/path_files.h"
#include "halvex/cli/time_base.h"

namespace halvex::cli {
namespace {

using runtime::Mask;
using runtime::MaskKey;
using runtime::MaskShape;
using runtime::MaskVertex;

// Tangents and coordinates that no short decimal holds, so that a writer that rounds shows.
Mask CurvedMask() {
    MaskShape shape;
    shape.closed = true;
    // The second vertex is a plain corner among curved ones, so the writer cannot fall back on
    // bare points for this mask.
    shape.vertices = {{{10.1, 20.7}, {-3.3333333333333335, 0.1}, {3.3333333333333335, -0.1}},
                      {{60.25, 20}, {0, 0}, {0, 0}},
                      {{35, 1e-7}, {4.5, 0}, {-4.5, 0}}};
    // The quotes in the name must be escaped in both formats, each in its own way.
    return {"hair \"tip\"", {{0.0, shape}}};
}

Mask KeyedStroke() {
    MaskShape at1;
    at1.closed = false;
    // Both keys have two vertices and only the second one moves, from (10, 0) to (30, 6), which
    // keeps the values in between easy to work out.
    at1.vertices = {{{0, 0}, {0, 0}, {0, 0}}, {{10, 0}, {0, 0}, {0, 0}}};
    MaskShape at3 = at1;
    at3.vertices[1].point = {30, 6};
    return {"stroke", {{SecondsOfFrame(1), at1}, {SecondsOfFrame(3), at3}}};
}

void ExpectSameMasks(const std::vector<Mask>& read, const std::vector<Mask>& written,
                     double tolerance) {
    // Sizes are asserted before anything is indexed. A failed assertion leaves only this helper;
    // the calling test goes on.
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t m = 0; m < read.size(); ++m) {
        EXPECT_EQ(read[m].name, written[m].name);
        ASSERT_EQ(read[m].keys.size(), written[m].keys.size());
        for (std::size_t k = 0; k < read[m].keys.size(); ++k) {
            // Times are compared exactly whatever the tolerance, which applies to coordinates
            // alone.
            EXPECT_EQ(read[m].keys[k].time, written[m].keys[k].time);
            const MaskShape& a = read[m].keys[k].shape;
            const MaskShape& b = written[m].keys[k].shape;
            EXPECT_EQ(a.closed, b.closed);
            ASSERT_EQ(a.vertices.size(), b.vertices.size());
            for (std::size_t i = 0; i < a.vertices.size(); ++i) {
                const MaskVertex& va = a.vertices[i];
                const MaskVertex& vb = b.vertices[i];
                // In each pair x is the value read and y the one written, so x.y below is the
                // vertical coordinate of the value read.
                for (auto [x, y] :
                     {std::pair{va.point, vb.point}, std::pair{va.in_tangent, vb.in_tangent},
                      std::pair{va.out_tangent, vb.out_tangent}}) {
                    EXPECT_NEAR(x.x, y.x, tolerance) << "mask " << m << " vertex " << i;
                    EXPECT_NEAR(x.y, y.y, tolerance) << "mask " << m << " vertex " << i;
                }
            }
        }
    }
}

TEST(JsonPathWriter, ReadsBackToTheSameMasksToTheLastBit) {
    const std::vector<Mask> masks = {CurvedMask(), KeyedStroke(),
                                     runtime::PolygonMask("box", {{1, 2}, {3, 4}, {5, 6}})};
    const std::string text = JsonPathsText(masks, {});
    // A tolerance of 0 demands equal numbers, so the text must hold enough digits to restore each
    // double.
    ExpectSameMasks(ParseJsonPaths(text, "written"), masks, 0.0);
    // Corners only are written as points, keys in whole frames.
    EXPECT_NE(text.find(R"("name": "box", "closed": true, "points": [[1, 2], [3, 4], [5, 6]])"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"({"frame": 3, "points": [[0, 0], [30, 6]]})"), std::string::npos) << text;
}

TEST(JsonPathWriter, WritesValuesAsRenderReadsThem) {
    // The values are text as a user would type it. The writer turns "1.5" into a JSON number and
    // "on" into true, and reading must restore the same text.
    const std::vector<SavedParam> params = {
        {"Edge Feather", "1.5"},        {"Invert Extraction", "on"},
        {"Blend with Original", "25%"}, {"Cleanup Foreground/Cleanup 1/Path", "stroke"},
        {"Background (Outside)", "2"},  {"Foreground 2", "none"}};
    // The third argument names an extra member and the fourth is its JSON, put in as it stands.
    // Reading the parameters passes over that member.
    const std::string text = JsonPathsText({}, params, "editor", R"({"masks": []})");
    EXPECT_NE(text.find(R"("Edge Feather": 1.5)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("Invert Extraction": true)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("editor": {"masks": []})"), std::string::npos) << text;
    EXPECT_EQ(ParseJsonPathParams(text, "written"),
              (std::vector<std::string>{"Edge Feather=1.5", "Invert Extraction=on",
                                        "Blend with Original=25%",
                                        "Cleanup Foreground/Cleanup 1/Path=stroke",
                                        "Background (Outside)=2", "Foreground 2=none"}));
}

TEST(PathFileParams, KeepsTheFileOrderAndRefusesWhatIsNoValue) {
    // "b" stays ahead of "a", so the entries are not sorted by name. Order counts because the last
    // of several values for one parameter holds. No panel is given, so names such as "#29" are not
    // looked up here.
    EXPECT_EQ(
        ParseJsonPathParams(R"({"masks": [], "params": {"b": 0.1, "a": false, "#29": 10}})", "f"),
        (std::vector<std::string>{"b=0.1", "a=off", "#29=10"}));
    EXPECT_TRUE(ParseJsonPathParams(R"({"masks": []})", "f").empty());
    // A name with "=" in it is refused because the result is joined as NAME=VALUE, where the end
    // of such a name could not be told. A null is refused too, not read as "none".
    const struct {
        const char* text;
        const char* message;
    } refused[] = {
        {R"({"params": [1]})", "f: params: expected an object"},
        {R"({"params": {"Edge Feather": [1]}})", "f: params.\"Edge Feather\": expected a number"},
        {R"({"params": {"Edge Feather": null}})", "f: params.\"Edge Feather\": expected a number"},
        {R"({"params": {"a=b": 1}})", "f: params.\"a=b\": not a parameter name"},
    };
    for (const auto& c : refused) {
        try {
            ParseJsonPathParams(c.text, "f");
            ADD_FAILURE() << c.text << " was taken";
        } catch (const CliError& error) {
            EXPECT_EQ(error.code(), ExitCode::kBadInput);
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(SvgPathWriter, GivesTheShapesAtATimeThatTheSvgReaderReadsBack) {
    const std::vector<Mask> masks = {CurvedMask(), KeyedStroke()};
    const std::string svg = SvgPathsText(masks, SecondsOfFrame(2), 320, 240);
    EXPECT_NE(svg.find(R"(viewBox="0 0 320 240")"), std::string::npos) << svg;
    EXPECT_NE(svg.find(R"(id="hair &quot;tip&quot;")"), std::string::npos) << svg;
    // Frame 2 lies halfway between the stroke's keys on frames 1 and 3.
    Mask halfway = KeyedStroke();
    // The reader gives SVG shapes a single key at time 0, so the expected mask is rebuilt in that
    // form.
    halfway.keys = {{0.0, runtime::MaskShapeAt(halfway, SecondsOfFrame(2))}};
    // Halfway from 10 to 30 is 20. This confirms the expected shape itself before the SVG is
    // compared with it.
    EXPECT_EQ(halfway.keys[0].shape.vertices[1].point.x, 20.0);
    // The plate has the size of the viewBox, so nothing is scaled. SVG does not store control
    // points as offsets from their own vertex, and the arithmetic there and back can cost the last
    // bits.
    ExpectSameMasks(ParseSvgPaths(svg, "exported", PlateSize{320, 240}), {CurvedMask(), halfway},
                    1e-9);
}

}  // namespace
}  // namespace halvex::cli
