// SVG drawings as vector editors save them: where their user units land on the plate, which
// elements are masks, and how closely shapes and arcs become our Bezier masks.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/path_files.h"
#include "halvex/runtime/call_records.h"
#include "halvex/runtime/host.h"

namespace halvex::cli {
namespace {

using runtime::Mask;
using runtime::MaskShape;
using runtime::Vec2;

// The shape is taken from the mask's first key; at() throws if there is none. The result refers
// into the mask, so callers keep the vector of masks alive while they read it.
const MaskShape& ShapeOf(const Mask& mask) { return mask.keys.at(0).shape; }

// Points along every segment of a shape, its vertices included.
std::vector<Vec2> Sample(const MaskShape& shape, int per_segment = 64) {
    std::vector<Vec2> points;
    const std::size_t n = shape.vertices.size();
    // A closed shape has a segment for each vertex, the last one leading back to vertex 0; an open
    // one has one fewer, so 3 polyline points give 2 segments.
    const std::size_t segments = shape.closed ? n : n - 1;
    for (std::size_t k = 0; k < segments; ++k) {
        const auto& from = shape.vertices[k];
        // The modulo matters for the closing segment of a closed shape, where k + 1 equals n. An
        // open shape stops before that and doesn't wrap.
        const auto& to = shape.vertices[(k + 1) % n];
        // Tangents are stored as offsets from their vertex, so the two inner control points are
        // vertex plus tangent. With both tangents at zero they fall on the ends and the cubic is a
        // straight line.
        const Vec2 p[4] = {from.point,
                           {from.point.x + from.out_tangent.x, from.point.y + from.out_tangent.y},
                           {to.point.x + to.in_tangent.x, to.point.y + to.in_tangent.y},
                           to.point};
        for (int i = 0; i < per_segment; ++i) {
            // t runs from 0 to 63/64 by default and leaves out 1, because the next segment starts
            // at that point. A joint between two segments is therefore emitted once.
            const double t = static_cast<double>(i) / per_segment;
            const double u = 1 - t;
            // The Bernstein weights of a cubic, which add up to 1: halfway along they are 1/8,
            // 3/8, 3/8 and 1/8.
            const double w[4] = {u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t};
            points.push_back({w[0] * p[0].x + w[1] * p[1].x + w[2] * p[2].x + w[3] * p[3].x,
                              w[0] * p[0].y + w[1] * p[1].y + w[2] * p[2].y + w[3] * p[3].y});
        }
    }
    return points;
}

// How far the shape strays from the ellipse of radii rx, ry about center, as our tolerance
// counts it: the radial distance from the unit circle that the ellipse is an image of, times
// the larger radius (exact for a circle). Only the points within the box count.
struct Box {
    // The default bounds lie far beyond the coordinates tested here, so leaving the box out
    // measures the whole shape.
    double x0 = -1e300, y0 = -1e300, x1 = 1e300, y1 = 1e300;
};
double FarthestFromEllipse(const MaskShape& shape, Vec2 center, double rx, double ry,
                           Box box = {}) {
    double farthest = 0.0;
    for (const Vec2& p : Sample(shape)) {
        // Points on the box's border count. If none are inside, the result stays 0, so a box has
        // to be chosen to hold part of the curve being measured.
        if (p.x < box.x0 || p.x > box.x1 || p.y < box.y0 || p.y > box.y1) continue;
        // Dividing by the radii turns the ellipse into the unit circle. For a circle of radius 80,
        // a point 80.0005 from the center gives 1.00000625, and the next line turns that back into
        // 0.0005 pixel. For an ellipse the larger radius makes this an upper bound on the true
        // distance, so a passing shape is at least that close.
        const double radius = std::hypot((p.x - center.x) / rx, (p.y - center.y) / ry);
        farthest = std::max(farthest, std::max(rx, ry) * std::fabs(radius - 1.0));
    }
    return farthest;
}

// Returns the message of the error that parsing raises, or an empty string when the text is
// accepted. The callers search for a message that isn't empty, so accepted input fails their
// check.
std::string ErrorOf(const std::string& text, PlateSize plate = {100, 100}) {
    try {
        ParseSvgPaths(text, "f.svg", plate);
    } catch (const CliError& error) {
        // An EXPECT rather than an ASSERT, so a wrong exit code is reported and the message is
        // still returned to be compared.
        EXPECT_EQ(error.code(), ExitCode::kBadInput);
        return error.what();
    }
    return "";
}

TEST(SvgDrawing, MapsUserUnitsOntoThePlateAsTheDocumentPlacesThem) {
    // Each document draws the plate's pixel rectangle (40, 30) - (200, 150) of a 320 x 240 plate.
    struct Case {
        const char* what;
        const char* document;
    };
    // Each document reaches (40, 30) by another route. In the millimetre drawing 12.583333 - 2 =
    // 10.583333 mm, which at 96 px to 25.4 mm is 40 px. The square viewBox that is met scales by
    // 240 / 100 = 2.4 and is centered with (320 - 240) / 2 = 40 px on the left, so x = 0 lands on
    // 40 and y = 12.5 on 30. Where an image is placed, the mapping goes through it instead of the
    // page: at half size from (100, 200), x = 120 becomes (120 - 100) / 0.5 = 40.
    const Case cases[] = {
        {"a plain px drawing", R"svg(<svg><path d="M 40 30 H 200 V 150 H 40 Z"/></svg>)svg"},
        {"millimetres with a viewBox and a layer moved by translate",
         R"svg(<svg width="84.666664mm" height="63.5mm" viewBox="0 0 84.666664 63.5">
              <g inkscape:groupmode="layer" transform="translate(-2,1.5)">
                <path d="m 12.583333,6.4375 h 42.333333 v 31.75 h -42.333333 z"/></g></svg>)svg"},
        {"a viewBox of twice the plate, no page size",
         R"svg(<svg viewBox="0 0 640 480"><path d="M 80 60 H 400 V 300 H 80 Z"/></svg>)svg"},
        {"a page of the plate's size and a viewBox of twice that",
         R"svg(<svg width="320" height="240" viewBox="0 0 640 480"><path d="M 80 60 H 400 V 300 H 80 Z"/></svg>)svg"},
        {"a page of twice the plate in px, no viewBox",
         R"svg(<svg width="640px" height="480px"><path d="M 80 60 H 400 V 300 H 80 Z"/></svg>)svg"},
        {"a page in inches with an offset viewBox",
         R"svg(<svg width="4in" height="3in" viewBox="-10 -10 32 24"><path d="M -6 -7 H 10 V 5 H -6 Z"/></svg>)svg"},
        {"a square viewBox met in the middle of the plate",
         R"svg(<svg viewBox="0 0 100 100"><path d="M 0 12.5 H 66.666667 V 62.5 H 0 Z"/></svg>)svg"},
        {"a square viewBox stretched on both axes",
         R"svg(<svg viewBox="0 0 100 100" preserveAspectRatio="none"><path d="M 12.5 12.5 H 62.5 V 62.5 H 12.5 Z"/></svg>)svg"},
        {"a square viewBox sliced from its top left",
         R"svg(<svg viewBox="0 0 100 100" preserveAspectRatio="xMinYMin slice"><path d="M 12.5 9.375 H 62.5 V 46.875 H 12.5 Z"/></svg>)svg"},
        {"an Illustrator page with the plate placed at half size",
         R"svg(<svg x="0px" y="0px" viewBox="0 0 612 792" xml:space="preserve">
              <path d="M 120 215 H 200 V 275 H 120 Z"/>
              <image width="320" height="240" transform="matrix(0.5 0 0 0.5 100 200)" xlink:href="plate.png"/></svg>)svg"},
        {"the plate placed in a moved layer, drawn in millimetres",
         R"svg(<svg width="210mm" height="297mm" viewBox="0 0 210 297">
              <g transform="translate(10,20)"><image x="5" y="5" width="84.666664" height="63.5"
                  preserveAspectRatio="none" xlink:href="data:image/png;base64,iVBORw0KGgo="/></g>
              <rect x="25.583333" y="32.9375" width="42.333333" height="31.75"/></svg>)svg"},
        {"an image without a size, one unit to a plate pixel",
         R"svg(<svg viewBox="0 0 1000 1000"><image x="10" y="20" href="plate.png"/>
              <path d="M 50 50 H 210 V 170 H 50 Z"/></svg>)svg"},
        {"a nested <svg> with its own viewBox",
         R"svg(<svg><svg x="40" y="30" width="160" height="120" viewBox="0 0 16 12"><path d="M 0 0 H 16 V 12 H 0 Z"/></svg></svg>)svg"},
    };
    // Clockwise from the top left, the order in which the documents draw the rectangle, so that
    // vertex i can be compared with corner i.
    const Vec2 corners[4] = {{40, 30}, {200, 30}, {200, 150}, {40, 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> notes;
        const std::vector<Mask> masks = ParseSvgPaths(c.document, "f.svg", {320, 240}, &notes);
        ASSERT_EQ(masks.size(), 1u);
        const MaskShape& shape = ShapeOf(masks[0]);
        // Closing with Z must not add a fifth vertex on top of the first. The assertion also
        // guards the indexing below.
        ASSERT_EQ(shape.vertices.size(), 4u);
        EXPECT_TRUE(shape.closed);
        for (int i = 0; i < 4; ++i) {
            // The tolerance leaves room for lengths the documents give to six decimals or so, such
            // as 84.666664 mm for a width of 320 px.
            EXPECT_NEAR(shape.vertices[i].point.x, corners[i].x, 1e-4) << i;
            EXPECT_NEAR(shape.vertices[i].point.y, corners[i].y, 1e-4) << i;
        }
        // These placements are ordinary ones and must pass without a note. The streamed part is
        // evaluated on failure alone, so front() isn't called on an empty vector.
        EXPECT_TRUE(notes.empty()) << notes.front();
    }
}

TEST(SvgDrawing, SaysWhatItDecidedWhereAUserMayNotExpectIt) {
    std::vector<std::string> notes;
    const std::vector<Mask> masks = ParseSvgPaths(R"svg(<svg width="100" height="100">
        <image id="plate" width="320" height="240" href="a.png"/>
        <image id="other" width="320" height="240" href="b.png"/>
        <use href="#hair"/>
        <path id="empty" d=""/>
        <rect id="flat" width="10" height="0"/>
        <rect width="1" height="1"/></svg>)svg",
                                                  "f.svg", {320, 240}, &notes);
    // What remains is the last rect; the clone, the path without data and the rect of height 0 are
    // passed over without an error.
    EXPECT_EQ(masks.size(), 1u);
    const char* expected[] = {
        "f.svg: <use> elements (clones) are not read as masks",
        "f.svg: <path id=\"empty\"> (line 5, column 10) has no path data and is not a mask",
        "f.svg: <rect id=\"flat\"> (line 6, column 10) draws nothing (no size) and is not a mask",
        "f.svg: <image id=\"plate\"> (line 2, column 10) is taken as the plate, the first of the 2 "
        "images",
    };
    ASSERT_EQ(notes.size(), std::size(expected));
    // rfind from position 0 tests for a prefix, so a note may go on with further advice that this
    // test leaves open.
    for (std::size_t i = 0; i < notes.size(); ++i)
        EXPECT_EQ(notes[i].rfind(expected[i], 0), 0u) << notes[i];

    // A page whose shape is not the plate's is stretched onto it, and said so.
    notes.clear();
    const std::vector<Mask> stretched = ParseSvgPaths(
        R"svg(<svg width="200" height="100"><path d="M 100 50 L 200 100 L 0 100 Z"/></svg>)svg",
        "f.svg", {100, 100}, &notes);
    // The page is 200 wide and 100 high on a 100 x 100 plate, so x is halved from 100 to 50 while
    // y stays at 50. The two axes are scaled separately here.
    EXPECT_NEAR(ShapeOf(stretched[0]).vertices[0].point.x, 50, 1e-9);
    EXPECT_NEAR(ShapeOf(stretched[0]).vertices[0].point.y, 50, 1e-9);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(
        notes[0],
        "f.svg: the page (200 x 100 px) is stretched onto the 100 x 100 plate; place the plate as "
        "an <image> to map the drawing through it");
}

TEST(SvgDrawing, OnlyWhatTheDrawingShowsIsAMask) {
    // As Inkscape saves a drawing with a hidden layer, a marker, a clip path and a symbol.
    const std::vector<Mask> masks =
        ParseSvgPaths(R"svg(<svg xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape">
        <sodipodi:namedview id="namedview1" pagecolor="#ffffff"><inkscape:page x="0" y="0" width="100" height="100"/></sodipodi:namedview>
        <defs><marker id="arrow"><path d="M 0 0 L 5 5 L 0 5 Z"/></marker>
              <clipPath id="clip"><rect width="50" height="50"/></clipPath></defs>
        <mask id="fade"><circle r="4"/></mask>
        <symbol id="star"><polygon points="0,0 4,0 2,3"/></symbol>
        <g inkscape:groupmode="layer" inkscape:label="Old" style="display:none"><path id="old" d="M 0 0 L 9 0 L 9 9 Z"/></g>
        <g inkscape:groupmode="layer" inkscape:label="Masks">
          <path id="path12" inkscape:label="hair" d="M 1 1 L 9 1 L 9 9 Z"/>
          <path id="gone" display="none" d="M 0 0 L 1 0 L 1 1 Z"/>
          <g visibility="hidden"><rect id="hidden" width="5" height="5"/>
            <rect id="shown" visibility="visible" width="5" height="5"/></g>
          <rect data-name="Left Hand" id="Left_x5F_Hand" width="5" height="5"/>
          <ellipse rx="3" ry="2"/>
        </g>
        <metadata><rect width="1" height="1"/></metadata></svg>)svg",
                      "f.svg", {100, 100});
    std::vector<std::string> names;
    for (const Mask& mask : masks) names.push_back(mask.name);
    // A label or data-name wins over the id: "hair" over path12, "Left Hand" over Left_x5F_Hand.
    // Without any of them the name is the element and its number among the masks, so the ellipse
    // is 4 however many shapes were left out before it. "shown" is there because a child can turn
    // visibility back on, while nothing inside a group with display:none is drawn.
    EXPECT_EQ(names, (std::vector<std::string>{"hair", "shown", "Left Hand", "ellipse 4"}));
}

TEST(SvgDrawing, BasicShapesBecomeMasksOfTheirOutline) {
    const std::vector<Mask> masks =
        ParseSvgPaths(R"svg(<svg viewBox="0 0 200 100" width="400" height="200">
        <rect x="10" y="20" width="30" height="40"/>
        <rect x="10" y="20" width="30" height="40" rx="5"/>
        <rect x="10" y="20" width="30" height="40" ry="50"/>
        <circle cx="100" cy="50" r="40"/>
        <ellipse cx="100" cy="50" rx="40" ry="20" transform="rotate(30 100 50)"/>
        <polygon points="0,0 10,0 10,10"/>
        <polyline points="0 0, 10 0, 10 10"/>
        <line x1="1" y1="2" x2="3" y2="4"/>
        <rect x="10%" y="10%" width="50%" height="50%"/></svg>)svg",
                      "f.svg", {400, 200});
    // One mask per element in document order; the indices below rely on it.
    ASSERT_EQ(masks.size(), 9u);
    // The plate has twice the viewBox's pixels: everything doubles.
    const MaskShape& square = ShapeOf(masks[0]);
    ASSERT_EQ(square.vertices.size(), 4u);
    // Vertex 2 is the corner opposite the start: (10 + 30, 20 + 40) = (40, 60) in user units, (80,
    // 120) on the plate.
    EXPECT_DOUBLE_EQ(square.vertices[2].point.x, 80);
    EXPECT_DOUBLE_EQ(square.vertices[2].point.y, 120);
    for (const auto& v : square.vertices)
        EXPECT_EQ(v.in_tangent.x + v.in_tangent.y + v.out_tangent.x, 0.0);

    // rx alone rounds both axes by 5 (10 plate pixels); ry beyond half the height stops at half
    // the width and the height, so that the corners meet in an ellipse.
    const MaskShape& rounded = ShapeOf(masks[1]);
    // The outline starts on the top side just past the rounded corner, at (10 + 5, 20) in user
    // units, which doubles to (30, 40).
    EXPECT_DOUBLE_EQ(rounded.vertices[0].point.x, 30);
    EXPECT_DOUBLE_EQ(rounded.vertices[0].point.y, 40);
    // The corner's center is (15, 25) in user units, (30, 50) on the plate. The box ends there,
    // which keeps the straight sides and the other three corners out of the measurement.
    EXPECT_LE(FarthestFromEllipse(rounded, {30, 50}, 10, 10, {0, 0, 30, 50}), 1e-3)
        << "its top left corner";
    // ry = 50 is also taken for the missing rx. Both are then cut to half the size, 15 and 20,
    // which doubled are the radii 30 and 40 about (50, 80).
    EXPECT_LE(FarthestFromEllipse(ShapeOf(masks[2]), {50, 80}, 30, 40), 1e-3);

    // A circle of radius 80 plate pixels within the tolerance, in quarter turns or finer.
    const MaskShape& circle = ShapeOf(masks[3]);
    EXPECT_TRUE(circle.closed);
    EXPECT_GE(circle.vertices.size(), 4u);
    EXPECT_LE(FarthestFromEllipse(circle, {200, 100}, 80, 80), 1e-3);
    // The rotated ellipse: its points, turned back by 30 degrees, lie on the axis-aligned one.
    MaskShape unturned = ShapeOf(masks[4]);
    // Minus 30 degrees undoes the element's rotate(30). The formula below is the one SVG uses for
    // its rotation, so the page's downward y axis needs no change of sign.
    const double a = -std::numbers::pi / 6;
    for (auto& v : unturned.vertices) {
        // Points turn about the ellipse's center on the plate, (200, 100). Tangents are offsets,
        // so they turn without that shift; moving them as well would bend the curve out of shape.
        auto turn = [&](Vec2 p, bool offset) {
            const Vec2 q = offset ? p : Vec2{p.x - 200, p.y - 100};
            const Vec2 r{std::cos(a) * q.x - std::sin(a) * q.y,
                         std::sin(a) * q.x + std::cos(a) * q.y};
            return offset ? r : Vec2{r.x + 200, r.y + 100};
        };
        v.point = turn(v.point, false);
        v.in_tangent = turn(v.in_tangent, true);
        v.out_tangent = turn(v.out_tangent, true);
    }
    EXPECT_LE(FarthestFromEllipse(unturned, {200, 100}, 80, 40), 1e-3);

    EXPECT_TRUE(ShapeOf(masks[5]).closed);
    // The polyline and the polygon have the same points; the element alone decides whether the
    // last one is joined to the first.
    EXPECT_FALSE(ShapeOf(masks[6]).closed);
    EXPECT_EQ(ShapeOf(masks[6]).vertices.size(), 3u);
    const MaskShape& line = ShapeOf(masks[7]);
    EXPECT_FALSE(line.closed);
    ASSERT_EQ(line.vertices.size(), 2u);
    EXPECT_DOUBLE_EQ(line.vertices[1].point.y, 8);
    // Percentages of the viewBox: (20, 10) to (120, 60), doubled.
    EXPECT_DOUBLE_EQ(ShapeOf(masks[8]).vertices[0].point.x, 40);
    EXPECT_DOUBLE_EQ(ShapeOf(masks[8]).vertices[2].point.y, 120);
}

TEST(SvgDrawing, ArcsInPathDataFollowTheirEllipse) {
    // Without a viewBox or a page size, a user unit is one pixel of the plate, so the expected
    // values can be read straight from the path data.
    const std::vector<Mask> masks = ParseSvgPaths(R"svg(<svg>
        <path d="M 0 50 A 50 50 0 0 1 100 50"/>
        <path d="M 0 50 A 50 50 0 0 0 100 50"/>
        <path d="M 0 50 A 10 10 0 0 1 100 50"/>
        <path d="M 50 0 a50,50 0 1050 50"/>
        <path d="M 0 0 A 0 5 0 0 1 10 10"/>
        <path d="M 10 10 A 5 5 0 0 1 10 10 L 20 20"/></svg>)svg",
                                                  "f.svg", {100, 100});
    ASSERT_EQ(masks.size(), 6u);
    // Tells the upper half circle from the lower one, which the distance to the ellipse can't do.
    // Half a pixel beside the top of a circle of radius 50 the curve has dropped by 0.5 * 0.5 /
    // 100 = 0.0025 pixel, well within the 0.01 allowed below.
    auto y_at_middle = [](const MaskShape& shape) {
        double y = 0;
        for (const Vec2& p : Sample(shape)) {
            if (std::fabs(p.x - 50) < 0.5) y = p.y;
        }
        return y;
    };
    // Sweep 1 turns clockwise on the page (y down): over the top; sweep 0 under the bottom.
    EXPECT_LE(FarthestFromEllipse(ShapeOf(masks[0]), {50, 50}, 50, 50), 1e-3);
    EXPECT_NEAR(y_at_middle(ShapeOf(masks[0])), 0, 0.01);
    EXPECT_NEAR(y_at_middle(ShapeOf(masks[1])), 100, 0.01);
    // Radii too small to reach grow until they do: the same half circle.
    EXPECT_LE(FarthestFromEllipse(ShapeOf(masks[2]), {50, 50}, 50, 50), 1e-3);
    // The large arc (flags written without blanks) from the top to the right: three quarters,
    // by the left.
    const MaskShape& large = ShapeOf(masks[3]);
    EXPECT_LE(FarthestFromEllipse(large, {50, 50}, 50, 50), 1e-3);
    // The short quarter from the top to the right lies on the same circle and would pass the
    // distance check too. Reaching x = 0 shows that the long way round was taken.
    bool reaches_left = false;
    for (const Vec2& p : Sample(large)) reaches_left = reaches_left || p.x < 0.01;
    EXPECT_TRUE(reaches_left);
    // A radius of 0 draws a line; an arc back to its start draws nothing.
    EXPECT_EQ(ShapeOf(masks[4]).vertices.size(), 2u);
    // Just the start and the end of the L remain; an arc that added a vertex would give three.
    EXPECT_EQ(ShapeOf(masks[5]).vertices.size(), 2u);
}

TEST(SvgDrawing, ArcPartsStayWithinTheToleranceAtAnySize) {
    // Measured on circles from 1 to a million pixels: each within 0.001 pixel, with few parts.
    for (double r : {1.0, 40.0, 1000.0, 1e6}) {
        // std::to_string writes a double in fixed notation with six decimals, so 1e6 becomes
        // 1000000.000000. The circles are centered on the plate's corner and mostly lie outside
        // it, which doesn't shorten their outlines.
        const std::string document = "<svg><circle r=\"" + std::to_string(r) + "\"/></svg>";
        const std::vector<Mask> masks = ParseSvgPaths(document, "f.svg", {100, 100});
        const MaskShape& circle = ShapeOf(masks[0]);
        EXPECT_LE(FarthestFromEllipse(circle, {0, 0}, r, r), 1e-3) << r;
        // A quarter turn strays about 2.7e-4 of the radius, so at radius 1 four parts are enough.
        // The error falls with the sixth power of the angle: at a million pixels, 270 pixels must
        // shrink to 0.001, a factor of 270000, which takes parts about 8 times shorter, or some 33
        // of them. Hence the limit of 40.
        EXPECT_LE(circle.vertices.size(), r < 2 ? 4u : 40u) << r;
    }
}

// A mask's coverage as our host draws it: 16-bit alpha, 32768 where fully covered.
std::vector<int32_t> Coverage(const Mask& mask, int32_t width, int32_t height) {
    runtime::Host host;
    host.SetMasks({mask});
    runtime::OwnedWorld world = host.MakeWorld(width, height, runtime::Depth::k16);
    // Alpha starts at full everywhere, so what is read back at the end is the effect of the mask
    // alone.
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) world.At<Pixel16>(x, y).alpha = 32768;
    }
    runtime::CallRecords call(host, {});
    const void* query_table = nullptr;
    const void* mask_table = nullptr;
    call.in.broker->acquire(HOST_PATH_QUERY_SERVICE, 1, &query_table);
    call.in.broker->acquire(HOST_MASK_SERVICE, 1, &mask_table);
    const auto& query = *static_cast<const PathQueryService*>(query_table);
    const auto& service = *static_cast<const MaskService*>(mask_table);
    HostPathHandle path = nullptr;
    // The path is checked out before masking and checked in after it, since mask_with_path works
    // on the handle. The service tables are released last, once no call through them remains. The
    // checks don't abort, so this cleanup also runs after a failed call.
    EXPECT_EQ(query.checkout(call.in.effect_ref, 1, 0, 1, 1, &path), kHostErrorNone);
    EXPECT_EQ(service.mask_with_path(call.in.effect_ref, &path, 0.0, 0.0, 0, 1.0,
                                     call.in.render_quality, world.get(), nullptr),
              kHostErrorNone);
    query.checkin(call.in.effect_ref, 1, 0, path);
    call.in.broker->release(HOST_PATH_QUERY_SERVICE, 1);
    call.in.broker->release(HOST_MASK_SERVICE, 1);
    std::vector<int32_t> coverage;
    // Row by row from the top, the same order for every mask, so that two results can be compared
    // index by index.
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) coverage.push_back(world.At<Pixel16>(x, y).alpha);
    }
    return coverage;
}

int32_t LargestDifference(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    int32_t largest = 0;
    // Both vectors must have the same length, as b is read by a's indices. Here they all come from
    // 96 x 96 worlds.
    for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

TEST(SvgDrawing, ShapesAndTheirPathsGiveTheSameMasks) {
    // Each shape, then the path an editor writes for it: Inkscape's "Object to Path" turns a
    // circle into four cubics whose control points sit 0.5523 of the radius out, which strays
    // up to 2.7e-4 of the radius (0.0137 pixel here) from the circle.
    const std::vector<Mask> masks =
        ParseSvgPaths(R"svg(<svg width="25.4mm" height="25.4mm" viewBox="0 0 96 96">
        <rect x="10.5" y="12.25" width="60" height="40" rx="8"/>
        <path d="M 18.5,12.25 H 62.5 A 8 8 0 0 1 70.5,20.25 V 44.25 A 8,8 0 0 1 62.5,52.25 H 18.5
                 A 8 8 0 0 1 10.5,44.25 V 20.25 A 8 8 0 0 1 18.5,12.25 Z"/>
        <circle cx="48.3" cy="47.6" r="30"/>
        <path d="M 78.3,47.6 A 30 30 0 0 1 48.3 77.6 A 30 30 0 0 1 18.3 47.6 A 30 30 0 0 1 48.3 17.6 A 30 30 0 0 1 78.3,47.6 Z"/>
        <path d="m 78.3,47.6 c 0,16.568542 -13.431458,30 -30,30 -16.568542,0 -30,-13.431458 -30,-30 0,-16.568542 13.431458,-30 30,-30 16.568542,0 30,13.431458 30,30 z"/>
        <rect x="10" y="20" width="50" height="30"/>
        <path d="M 10,20 H 60 V 50 H 10 Z"/></svg>)svg",
                      "f.svg", {96, 96});
    ASSERT_EQ(masks.size(), 7u);
    std::vector<std::vector<int32_t>> coverage;
    for (const Mask& mask : masks) coverage.push_back(Coverage(mask, 96, 96));
    // 32768 / 200 is 163 in integers, half a percent of a pixel's coverage. It leaves room for two
    // outlines that follow the same arc with slightly different curves.
    EXPECT_LE(LargestDifference(coverage[0], coverage[1]), 32768 / 200)
        << "rounded rect and its arcs";
    EXPECT_LE(LargestDifference(coverage[2], coverage[3]), 32768 / 200) << "a circle and four arcs";
    // The limit is wider here, 655 or two percent. With a radius of 30 pixels, 2.7e-4 of it is
    // 0.0081 pixel, about 265 of 32768 along one pixel's edge: more than the limit above would
    // allow.
    EXPECT_LE(LargestDifference(coverage[2], coverage[4]), 32768 / 50)
        << "a circle and Inkscape's cubics";
    // Straight sides need no approximation, so these two must agree in every pixel.
    EXPECT_EQ(coverage[5], coverage[6]) << "a rectangle and its path";
}

TEST(SvgDrawing, RefusesWhatNoEditorWritesNamingTheElement) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Positions count from 1: in points='0,0 4,x' the x is character 7. The image scaled to 0 is
    // refused because the plate can't be mapped back through something without area. A viewBox of
    // 1e-300 on 100 pixels means a scale of 1e302, which a double still holds but no plate can
    // use. The last circle goes from 1e9 to 1e10 through its transform, so the range is checked
    // after transforms as well.
    const Case cases[] = {
        {"<svg viewBox='0 0 0 10'/>",
         "f.svg: <svg> (line 1, column 2): viewBox \"0 0 0 10\": width and height must be above 0"},
        {"<svg viewBox='0 0 10'/>", "expected four numbers"},
        {"<svg viewBox='0 0 10 10' preserveAspectRatio='xMidYMax sliced'/>",
         "expected meet or slice"},
        {"<svg viewBox='0 0 10 10' preserveAspectRatio='center'/>", "unknown alignment"},
        {"<svg width='10furlong'/>", "width: \"10furlong\": unknown unit \"furlong\""},
        {"<svg width='0'/>", "the page has no area"},
        {"<svg>\n<rect width='-5' height='5'/></svg>",
         "<rect> (mask 1, line 2, column 2): width is negative"},
        {"<svg><circle r='wide'/></svg>", "r: \"wide\" is not a length"},
        {"<svg><polygon points='0,0 4,0 4'/></svg>", "points: an odd count of numbers"},
        {"<svg><polyline points='0,0 4,x'/></svg>", "points: not a number at character 7"},
        {"<svg><path d='M 0 0 A 5 5 0 1'/></svg>", "expected a flag (0 or 1) for 'A'"},
        {"<svg><image width='10' height='10' transform='scale(0)'/><rect width='1' "
         "height='1'/></svg>",
         "<image> (line 1, column 7): is drawn without area"},
        {"<svg viewBox='0 0 1e-300 1e-300'><rect width='1' height='1'/></svg>",
         "coordinate out of range"},
        {"<svg><circle r='1e9' transform='scale(10)'/></svg>",
         "coordinate out of range after its transforms"},
    };
    for (const Case& c : cases) {
        const std::string error = ErrorOf(c.text);
        // Most messages are fragments, so the search ignores the text around them; the first one
        // also fixes how file, element and position are put together.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << "\n  gave: " << error;
    }
}

}  // namespace
}  // namespace halvex::cli
