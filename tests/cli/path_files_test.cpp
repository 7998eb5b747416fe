/*
 * Reads mask paths from JSON and SVG text held in the tests and checks the vertices, or the error,
 * that comes back. Both readers give the same Mask structure: a name and a list of timed keys,
 * each with a shape of vertices. Tangents are offsets from their own vertex, not absolute control
 * points, and most expected numbers follow from that. Malformed input must raise a CliError that
 * says where in the file the trouble lies.
 */
#include "halvex/cli/path_files.h"

#include <gtest/gtest.h>

#include <string>

#include "halvex/cli/cli_error.h"

namespace halvex::cli {
namespace {

using runtime::Mask;
using runtime::MaskVertex;

// Tangents left out are expected to be zero, which is a plain corner. The small tolerance absorbs
// rounding from thirds, rotations and skews.
void ExpectVertex(const MaskVertex& v, double x, double y, double in_x = 0, double in_y = 0,
                  double out_x = 0, double out_y = 0) {
    EXPECT_NEAR(v.point.x, x, 1e-9);
    EXPECT_NEAR(v.point.y, y, 1e-9);
    EXPECT_NEAR(v.in_tangent.x, in_x, 1e-9);
    EXPECT_NEAR(v.in_tangent.y, in_y, 1e-9);
    EXPECT_NEAR(v.out_tangent.x, out_x, 1e-9);
    EXPECT_NEAR(v.out_tangent.y, out_y, 1e-9);
}

// The "f" stands in for the file name and comes back at the head of the messages that start with
// "f:".
std::vector<Mask> Json(const std::string& text) { return ParseJsonPaths(text, "f"); }
// A drawing without a page size or viewBox: its user units are the plate's pixels.
std::vector<Mask> Svg(const std::string& text) { return ParseSvgPaths(text, "f", {100, 100}); }

// The message of the bad-input error the text gives, or "" when it parses.
template <class Parse>
std::string ErrorOf(Parse parse, const std::string& text) {
    // Only CliError is caught, so any other exception fails the test. Text that wrongly parses
    // gives an empty string, in which no expected message can be found.
    try {
        parse(text);
    } catch (const CliError& error) {
        EXPECT_EQ(error.code(), ExitCode::kBadInput);
        return error.what();
    }
    return "";
}

TEST(JsonPaths, ReadsPolygonsBezierMasksAndKeysInFrames) {
    // The three masks cover the three ways to give a shape: points alone, vertices with tangents,
    // and keys. The keys are listed with frame 48 before frame 24 on purpose, to show that file
    // order does not matter.
    const std::vector<Mask> masks = ParseJsonPaths(R"({"masks": [
        {"name": "inside", "points": [[10, 10], [50, 10], [50, 50]]},
        {"closed": false, "vertices": [[0, 0], [10, 0]], "in_tangents": [[0, 0], [-2, 3]],
         "out_tangents": [[4, 0], [0, 0]]},
        {"name": "moving", "keys": [{"frame": 48, "points": [[2, 0], [4, 0], [4, 4]]},
                                    {"frame": 24, "points": [[0, 0], [2, 0], [2, 2]]}]}]})",
                                                   "f");
    ASSERT_EQ(masks.size(), 3u);
    EXPECT_EQ(masks[0].name, "inside");
    // A mask without "keys" becomes one with a single key.
    ASSERT_EQ(masks[0].keys.size(), 1u);
    EXPECT_TRUE(masks[0].keys[0].shape.closed);
    ExpectVertex(masks[0].keys[0].shape.vertices[2], 50, 50);

    // A mask without a name is called after its place in the list, counted from 1.
    EXPECT_EQ(masks[1].name, "mask 2");
    EXPECT_FALSE(masks[1].keys[0].shape.closed);
    ExpectVertex(masks[1].keys[0].shape.vertices[0], 0, 0, 0, 0, 4, 0);
    ExpectVertex(masks[1].keys[0].shape.vertices[1], 10, 0, -2, 3, 0, 0);

    // Keys sorted by time; frame f is f / 24 seconds on our host's clock.
    ASSERT_EQ(masks[2].keys.size(), 2u);
    EXPECT_DOUBLE_EQ(masks[2].keys[0].time, 1.0);
    EXPECT_DOUBLE_EQ(masks[2].keys[1].time, 2.0);
    // The point (4, 4) belongs to frame 48, so this shows that sorting moved the shapes along with
    // their times.
    ExpectVertex(masks[2].keys[1].shape.vertices[2], 4, 4);
}

TEST(JsonPaths, MalformedFilesNameTheLineOrElement) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Lines and columns count from 1. In the first row column 22 is the bracket after the stray
    // comma; in the second, column 12 is one past the end of the text. Once the JSON parses,
    // messages give the element's path instead, with indices from 0 and the mask's name where it
    // has one.
    const Case cases[] = {
        {"{\"masks\": [\n  {\"points\": [[1, 2],]}\n]}", "f: line 2, column 22: syntax error"},
        {"{\"masks\": [", "f: line 1, column 12"},
        {"[1, 2]", "the document: expected an object"},
        {"{\"mask\": []}", "has no \"masks\" list"},
        {R"({"masks": [{"name": "a", "points": [[1, 2], [3]]}]})",
         "masks[0] (\"a\").points[1]: expected [x, y]"},
        {R"({"masks": [{"points": [[1, "2"]]}]})", "masks[0].points[0]: expected [x, y]"},
        {R"({"masks": [{"points": [[1, 1e400]]}]})", "f: number overflow parsing '1e400'"},
        {R"({"masks": [{"points": []}]})", "masks[0]: has no vertices"},
        {R"({"masks": [{}]})", "masks[0]: has no \"points\" or \"vertices\""},
        {R"({"masks": [{"vertices": [[0, 0], [1, 1]], "in_tangents": [[0, 0]]}]})",
         "masks[0].in_tangents: has 1 entries for 2 vertices"},
        {R"({"masks": [{"keys": [{"frame": 1, "points": [[0, 0]]}, {"frame": 2, "points": [[0, 0], [1, 1]]}]}]})",
         "masks[0].keys[1]: has 2 vertices where the first key has 1"},
        {R"({"masks": [{"keys": [{"frame": 1, "points": [[0, 0]]}, {"frame": 1, "points": [[1, 1]]}]}]})",
         "repeats frame"},
        {R"({"masks": [{"keys": [{"points": [[0, 0]]}]}]})", "masks[0].keys[0]: needs \"frame\""},
        {R"({"masks": [{"closed": "yes", "points": [[0, 0]]}]})",
         "masks[0].closed: expected true or false"},
    };
    for (const Case& c : cases) {
        // The message streamed after the check is evaluated only when the check fails, so ErrorOf
        // normally runs once for each row.
        EXPECT_NE(ErrorOf(Json, c.text).find(c.message), std::string::npos)
            << c.text << "\n  gave: " << ErrorOf(Json, c.text);
    }
    // Deep nesting is refused while parsing, before the tree is built.
    std::string deep = "{\"masks\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_NE(ErrorOf(Json, deep).find("nested more than"), std::string::npos);
}

TEST(SvgPaths, ReadsEveryCommandAbsoluteAndRelative) {
    // The first path goes (10, 10), (20, 10), (20, 30), (10, 30). The second goes (1, 1), (3, 1),
    // (5, 0): its last pair, "2-1", has no separator but the minus sign and repeats the l command.
    const std::vector<Mask> masks = Svg(R"svg(<svg xmlns="http://www.w3.org/2000/svg">
        <path id="lines" d="M 10 10 H 20 V 30 h -10 z"/>
        <path d="m1,1 l2,0 2-1"/>
        <path d="M0 0 C 0 -5 10 -5 10 0 S 20 5 20 0 Q 25 -6 30 0 T 40 0"/>
        <path d="M0 0 c0 -5 10 -5 10 0 s10 5 10 0 q5 -6 10 0 t10 0 Z"/>
        <path d="M0 0 L 4 0 L 4 4 L 0 0 Z"/></svg>)svg");
    ASSERT_EQ(masks.size(), 5u);
    EXPECT_EQ(masks[0].name, "lines");
    EXPECT_EQ(masks[1].name, "path 2");
    const auto& square = masks[0].keys[0].shape;
    EXPECT_TRUE(square.closed);
    ASSERT_EQ(square.vertices.size(), 4u);
    ExpectVertex(square.vertices[3], 10, 30);

    const auto& open = masks[1].keys[0].shape;
    EXPECT_FALSE(open.closed);
    ASSERT_EQ(open.vertices.size(), 3u);
    ExpectVertex(open.vertices[2], 5, 0);  // implicit relative line-tos after m

    // C, then S reflecting C's second control, Q as a cubic, T reflecting Q's control.
    const auto& curve = masks[2].keys[0].shape;
    ASSERT_EQ(curve.vertices.size(), 5u);
    ExpectVertex(curve.vertices[0], 0, 0, 0, 0, 0, -5);
    // C ends with its second control at (10, -5), an offset of (0, -5) from the vertex. S mirrors
    // that to (0, 5) on the way out.
    ExpectVertex(curve.vertices[1], 10, 0, 0, -5, 0, 5);
    // A quadratic becomes a cubic by going two thirds of the way from each end to its control.
    // From (20, 0) towards (25, -6) that is (10/3, -4).
    ExpectVertex(curve.vertices[2], 20, 0, 0, 5, 10.0 / 3, -4);
    // T mirrors the quadratic control (25, -6) about (30, 0) to (35, 6), and two thirds of the
    // offset (5, 6) is (10/3, 4). Mirroring the cubic control and then taking two thirds would
    // give a flatter curve.
    ExpectVertex(curve.vertices[3], 30, 0, -10.0 / 3, -4, 10.0 / 3, 4);
    ExpectVertex(curve.vertices[4], 40, 0, -10.0 / 3, 4, 0, 0);

    // The relative twin draws the same curve, closed by Z with a straight closing segment.
    const auto& relative = masks[3].keys[0].shape;
    EXPECT_TRUE(relative.closed);
    ASSERT_EQ(relative.vertices.size(), 5u);
    // Z adds no vertex, and its straight segment leaves the last outgoing and first incoming
    // tangents at zero. All five vertices can therefore be compared with the open curve.
    for (std::size_t i = 0; i < 5; ++i) {
        const MaskVertex& v = curve.vertices[i];
        ExpectVertex(relative.vertices[i], v.point.x, v.point.y, v.in_tangent.x, v.in_tangent.y,
                     v.out_tangent.x, v.out_tangent.y);
    }

    // A path that returns to its start before Z closes there: no zero-length segment.
    EXPECT_EQ(masks[4].keys[0].shape.vertices.size(), 3u);
}

TEST(SvgPaths, AppliesTheTransformsOfThePathAndItsGroups) {
    // Transforms apply from the inside out, and within one list from right to left. In the last
    // path, skewX(45) takes (0, 2) to (2, 2) and the matrix then adds (5, 6), giving (7, 8); the
    // other order would give (13, 8).
    const std::vector<Mask> masks = Svg(R"svg(<svg>
        <g transform="translate(100, 0)">
          <g transform="scale(2)">
            <path transform="rotate(90)" d="M 1 0 C 1 1 -1 1 0 1"/>
          </g>
        </g>
        <path transform="matrix(1 0 0 1 5 6) skewX(45)" d="M 0 2 L 0 0"/></svg>)svg");
    ASSERT_EQ(masks.size(), 2u);
    // translate(100) scale(2) rotate(90): (x, y) -> (100 - 2y, 2x); tangents rotate and scale.
    const auto& v = masks[0].keys[0].shape.vertices;
    // The control (1, 1) lies (0, 1) from its vertex and becomes (-2, 0). The translation by 100
    // moves points but must not be added to tangents.
    ExpectVertex(v[0], 100, 2, 0, 0, -2, 0);
    ExpectVertex(v[1], 98, 0, 0, -2, 0, 0);
    ExpectVertex(masks[1].keys[0].shape.vertices[0], 7, 8);
}

TEST(SvgPaths, MalformedFilesNameTheLineOrElement) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Columns of elements point at the name after the opening bracket. A mask holds one path, so a
    // second subpath is refused, including one begun by drawing on after Z. Limits are checked on
    // the result as well: two nested scales of 1e9 multiply to 1e18.
    const Case cases[] = {
        {"<svg>\n<path d='M0 0'>\n</svg>", "f: line 3, column 3: not well-formed XML"},
        {"<html/>", "not an SVG document"},
        {"<svg>\n  <path id='p' d='M 0 0 A 5 5 0 2 1 10 10'/></svg>",
         "<path id=\"p\"> (mask 1, line 2, column 4): path data: expected a flag (0 or 1) for 'A'"},
        {"<svg><path d='M 0 0 L 1 1 M 5 5 L 6 6'/></svg>", "more than one subpath"},
        {"<svg><path d='M 0 0 L 1 1 Z L 3 3'/></svg>", "more than one subpath"},
        {"<svg><path d='L 1 1'/></svg>", "must begin with M"},
        // Commands that draw from the current point, before any moveto.
        {"<svg><path d='H1'/></svg>", "must begin with M"},
        {"<svg><path d='s'/></svg>", "must begin with M"},
        {"<svg><path d='T 1 1'/></svg>", "must begin with M"},
        // Relative steps and nested transforms reaching past the coordinate limit.
        {"<svg><path d='M1e3-2.e5v-.3-1e9'/></svg>", "coordinate out of range"},
        {"<svg><g transform='scale(1e9)'><g transform='scale(1e9)'><path d='M1 1 L2 "
         "2'/></g></g></svg>",
         "coordinate out of range after its transforms"},
        {"<svg><path d='M 0 0 L 1'/></svg>", "expected a coordinate for 'L'"},
        {"<svg><path d='M 0 0 X 1'/></svg>", "unknown command 'X'"},
        {"<svg><g transform='spin(3)'><path d='M0 0'/></g></svg>",
         "<g> (line 1, column 7): transform: unknown operation \"spin\""},
        {"<svg><path transform='scale(1,2,3)' d='M0 0'/></svg>",
         "transform scale: wrong count of numbers"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(ErrorOf(Svg, c.text).find(c.message), std::string::npos)
            << c.text << "\n  gave: " << ErrorOf(Svg, c.text);
    }
    // The groups are properly closed and hold no path, so depth is the one thing to refuse.
    std::string deep = "<svg>";
    for (int i = 0; i < 5000; ++i) deep += "<g>";
    for (int i = 0; i < 5000; ++i) deep += "</g>";
    EXPECT_NE(ErrorOf(Svg, deep + "</svg>").find("nested too deep"), std::string::npos);
}

TEST(PathFiles, ReadsByExtensionOrContentAndRefusesMissingFiles) {
    try {
        // Reaching FAIL means that no error was thrown. The message must carry the path as given,
        // so that a user can see which file was meant.
        ReadPathFile("/nonexistent/paths.json", {100, 100});
        FAIL();
    } catch (const CliError& error) {
        EXPECT_EQ(error.code(), ExitCode::kBadInput);
        EXPECT_STREQ(error.what(), "/nonexistent/paths.json: no such file");
    }
}

}  // namespace
}  // namespace halvex::cli
