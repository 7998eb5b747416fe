// Saying why a frame was not keyed, from the masks and the two primary path parameters the way
// the effect chooses between them.
#include "halvex/cli/key_report.h"

#include <gtest/gtest.h>

#include <string>

namespace halvex::cli {
namespace {

using runtime::Mask;
using runtime::PolygonMask;

// Each row gives a mask list, the two primary path parameters as mask numbers counted from 1 (0
// names no mask), and whether the effect succeeded. The expected reason is compared whole, so a
// change to any wording in WhyNotKeyed has to be made here too.
TEST(KeyReport, NamesTheLikelyCauseOfAnUnkeyedFrame) {
    // A 100 x 80 frame; the object's paths would be "in" within "out".
    const Mask in = PolygonMask("in", {{40, 30}, {60, 30}, {60, 50}, {40, 50}});
    const Mask out = PolygonMask("out", {{20, 10}, {80, 10}, {80, 70}, {20, 70}});
    // The corners lie one pixel beyond the 100 x 80 frame on each side, so no pixel of the frame
    // is left outside this path.
    const Mask everything = PolygonMask("all", {{-1, -1}, {101, -1}, {101, 81}, {-1, 81}});
    // PolygonMask closes a path unless its last argument is false. This one therefore counts as
    // closed and fails for its zero area, while "stroke" fails for being open.
    const Mask line = PolygonMask("line", {{40, 30}, {60, 50}});
    const Mask stroke = PolygonMask("stroke", {{40, 30}, {60, 30}, {60, 50}}, false);
    // Only x puts this path outside: 200 .. 260 is past the width of 100, while 30 .. 50 would fit
    // the height of 80.
    const Mask away = PolygonMask("away", {{200, 30}, {260, 30}, {260, 50}});
    struct Case {
        std::vector<Mask> masks;
        int32_t inside, outside;
        bool succeeded;
        const char* why;  // empty: keyed
    };
    // Success alone does not mean keyed: the second and third rows succeed and still get a reason.
    // The last row repeats the masks of the first with success false, which gives the general
    // message when no particular cause fits.
    const Case cases[] = {
        {{in, out}, 1, 2, true, ""},
        {{}, 0, 0, true, "the layer has no masks (give --paths or --trimap)"},
        {{stroke},
         1,
         0,
         true,
         "no closed inside or outside path: \"Foreground (Inside)\" is mask 1 \"stroke\", an open "
         "path (only a "
         "closed one encloses anything); \"Background (Outside)\" names no mask"},
        {{out, in},
         1,
         2,
         false,
         "the inside path, mask 1 \"out\", encloses the outside path, mask 2 \"in\": were they "
         "given the other way "
         "round? (--set \"Foreground (Inside)=2\" --set \"Background (Outside)=1\")"},
        {{in, everything},
         1,
         2,
         false,
         "the outside path, mask 2 \"all\", encloses the whole frame: nothing lies outside it to "
         "be background"},
        {{line, out},
         1,
         2,
         false,
         "the inside path, mask 1 \"line\", encloses no area (it has 2 points)"},
        {{away, out}, 1, 2, false, "the inside path, mask 1 \"away\", lies outside the frame"},
        {{everything},
         1,
         0,
         false,
         "mask 1 \"all\", the one closed path, encloses the whole frame: nothing lies outside it "
         "to be background"},
        {{everything, stroke},
         1,
         1,
         false,
         "mask 1 \"all\", the one closed path, encloses the whole frame: nothing lies outside it "
         "to be background"},
        {{in, out},
         1,
         2,
         false,
         "the paths leave no certain foreground, certain background or uncertain band"},
    };
    for (const Case& c : cases) {
        KeyedFrame frame;
        // The frame holds a pointer to the row's masks, so they must stay alive until WhyNotKeyed
        // returns.
        frame.masks = &c.masks;
        frame.inside = c.inside;
        frame.outside = c.outside;
        frame.width = 100;
        frame.height = 80;
        frame.succeeded = c.succeeded;
        EXPECT_EQ(WhyNotKeyed(frame).value_or(""), c.why);
    }
}

}  // namespace
}  // namespace halvex::cli
