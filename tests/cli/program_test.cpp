// halvex-key end to end: the real program, the real module, real files.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <type_traits>

#include "program_runner.h"

namespace halvex::cli {
namespace {

namespace fs = std::filesystem;
using OIIO::ImageSpec;
using OIIO::TypeDesc;
using testing::ProgramRun;
using testing::RunProgram;

// The plate: a 32 x 32 blue background with a yellow square [x0, x0 + 12) x [10, 22). The
// inside path lies within the square and the outside path around it, so the band between
// holds only the two colours: the key is exact, full alpha on the square and 0 elsewhere.
constexpr int kSize = 32;
// 8-bit levels. Float plates divide them by 255, the larger plate of the drawing tests writes them
// as they are.
constexpr uint8_t kBackground[3] = {20, 40, 200};
constexpr uint8_t kForeground[3] = {220, 180, 40};

// The bounds are half open: with x0 = 10 the square covers columns 10 to 21 and rows 10 to 21. The
// same function paints the plate and judges the matte, so a plate written with another x0 must be
// checked with that x0 too.
bool OnSquare(int x, int y, int x0 = 10) { return x >= x0 && x < x0 + 12 && y >= 10 && y < 22; }

// The order counts: without --set, mask 1 serves as the inside path and mask 2 as the outside,
// whatever their names, as the messages expected for swapped.json show.
const char* kPathsJson = R"({"masks": [
    {"name": "inside", "points": [[13, 13], [19, 13], [19, 19], [13, 19]]},
    {"name": "outside", "points": [[4, 4], [28, 4], [28, 28], [4, 28]]}]})";

// Gives a test its own folder with paths.json in it. A test writes a plate there, runs the program
// with that folder as its working directory, and reads the result back, so the arguments can be
// bare file names while the test itself goes through Path().
class Program : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep folders apart when several test processes run at
        // the same time.
        dir_ = fs::temp_directory_path() /
               ("halvex_program_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        std::ofstream(dir_ / "paths.json") << kPathsJson;
    }
    // GoogleTest calls this after a failed assertion as well, so a failing test leaves no folder
    // behind.
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Writes the plate with channel values scaled from 8 bits to the type's range.
    void WritePlate(const std::string& name, TypeDesc type, int x0 = 10, float alpha = 1.0f,
                    int channels = 3) {
        // The values are built as floats in 0 .. 1 and OpenImageIO converts them to the file's
        // type on writing. With four channels the colour is multiplied by alpha first, the
        // associated form the library expects: red 220 at alpha 0.5 becomes 220 / 255 * 0.5 =
        // 0.431. With three channels alpha has no effect.
        std::vector<float> values;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const uint8_t* c = OnSquare(x, y, x0) ? kForeground : kBackground;
                for (int i = 0; i < 3; ++i)
                    values.push_back(c[i] / 255.0f * (channels == 4 ? alpha : 1.0f));
                if (channels == 4) values.push_back(alpha);
            }
        }
        ImageSpec header(kSize, kSize, channels, type);
        auto out = OIIO::ImageOutput::create(Path(name));
        // A failed ASSERT leaves this helper but not the test that called it; the test goes on to
        // its next check.
        ASSERT_TRUE(out && out->open(Path(name), header)) << OIIO::geterror();
        ASSERT_TRUE(out->write_image(TypeDesc::FLOAT, values.data()));
        // The file is complete only once it is closed, so this has to succeed before the program
        // is started on it.
        ASSERT_TRUE(out->close());
    }

    // An image in memory, row after row with the channels of a pixel side by side.
    struct Image {
        int width = 0, height = 0, channels = 0;
        std::string format;
        std::vector<float> values;  // as OpenImageIO reads the file, 0 .. 1
        // For a 32-wide, 4-channel image, (15, 15, 3) is value (15 * 32 + 15) * 4 + 3 = 1983. The
        // position is not checked against the size, so callers compare the size or the channel
        // count first where it is in doubt.
        float at(int x, int y, int c) const {
            return values[static_cast<std::size_t>((y * width + x) * channels + c)];
        }
    };
    // Uses EXPECT because ASSERT cannot stand in a function that returns a value. If the file does
    // not open, the failure is recorded and an image of size 0 goes back, which the width check in
    // the matte helpers then stops on.
    Image Read(const std::string& name) {
        Image image;
        ImageSpec config;
        // Without this hint OpenImageIO multiplies the colour of a PNG by its alpha while reading,
        // so pixels with alpha 0 would come back black and a comparison of colours would mean
        // nothing there.
        config.attribute("oiio:UnassociatedAlpha", 1);  // the file's own values
        auto in = OIIO::ImageInput::open(Path(name), &config);
        EXPECT_TRUE(in) << OIIO::geterror();
        if (!in) return image;
        image.width = in->spec().width;
        image.height = in->spec().height;
        image.channels = in->spec().nchannels;
        // The type as stored in the file, such as "uint8", although the values below are converted
        // to float.
        image.format = in->spec().format.c_str();
        image.values.resize(static_cast<std::size_t>(image.width * image.height * image.channels));
        EXPECT_TRUE(in->read_image(0, 0, 0, image.channels, TypeDesc::FLOAT, image.values.data()));
        return image;
    }

    // Alpha at full scale on the square (shifted by x0, scaled by 1/factor), 0 elsewhere.
    void ExpectSquareMatte(const Image& image, int alpha_channel, float full, int x0 = 10,
                           int factor = 1) {
        // Stops at the first wrong pixel and names it. Pixel (x, y) stands for plate pixel (x *
        // factor, y * factor): with factor 2 and x0 = 10 the image is 16 wide and columns 5 to 10
        // must be full, since 5 * 2 = 10 and 10 * 2 = 20 lie on the square while 11 * 2 = 22 does
        // not.
        ASSERT_EQ(image.width, kSize / factor);
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const float expected = OnSquare(x * factor, y * factor, x0) ? full : 0.0f;
                ASSERT_NEAR(image.at(x, y, alpha_channel), expected, 1e-6) << x << ", " << y;
            }
        }
    }

    ProgramRun Run(const std::vector<std::string>& args) { return RunProgram(dir_, args); }
    ProgramRun Render(std::vector<std::string> args) {
        // The command has to come first, and --quiet is added so that tests can compare the error
        // stream with an exact text, often an empty one.
        args.insert(args.begin(), "render");
        args.push_back("--quiet");
        return Run(args);
    }

    fs::path dir_;
};

// The plates have three channels and the outputs four, as the key is delivered in the alpha
// channel. The file type has to survive the trip, which the format check covers.
TEST_F(Program, RendersEightAndSixteenBitFilesWithTheExpectedAlpha) {
    struct Case {
        const char* input;
        TypeDesc type;
        const char* output;
        const char* format;
        float full_alpha;  // the key's full alpha as the output file stores it
    };
    const Case cases[] = {
        {"plate.png", TypeDesc::UINT8, "out.png", "uint8", 1.0f},
        // 16-bit worlds: the square passes with its alpha 32768, which leaves as 65535.
        {"plate16.png", TypeDesc::UINT16, "out16.png", "uint16", 1.0f},
        {"plate16.tif", TypeDesc::UINT16, "out16.tif", "uint16", 1.0f},
    };
    for (const Case& c : cases) {
        WritePlate(c.input, c.type);
        const ProgramRun run = Render({c.input, "-o", c.output, "--paths", "paths.json"});
        ASSERT_EQ(run.exit_code, 0) << c.input << ": " << run.err;
        const Image out = Read(c.output);
        EXPECT_EQ(out.format, c.format) << c.input;
        ASSERT_EQ(out.channels, 4);
        ExpectSquareMatte(out, 3, c.full_alpha);
        // Pixel (15, 15) lies within the inside path, where the colour should pass unchanged. The
        // tolerance is one 16-bit level; 8-bit levels are 257 times as far apart, so for those
        // files it demands equality.
        const Image in = Read(c.input);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out.at(15, 15, i), in.at(15, 15, i), 1.0 / 65535) << c.input;
    }
}

TEST_F(Program, AnExrRoundTripKeepsAssociatedAlphaRight) {
    // Every pixel half transparent, stored associated: the square's colour must come back
    // associated again, within one 8-bit level, and its alpha 0.5.
    WritePlate("plate.exr", TypeDesc::HALF, 10, 0.5f, 4);
    const ProgramRun run = Render({"plate.exr", "-o", "out.exr", "--paths", "paths.json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const Image in = Read("plate.exr");
    const Image out = Read("out.exr");
    ASSERT_EQ(out.channels, 4);
    // The square's red is stored as 0.431 here. One multiplication by alpha too many would give
    // 0.216 and one too few 0.863, both far beyond the tolerance of 0.004.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out.at(15, 15, i), in.at(15, 15, i), 1.0 / 255) << i;
    // The key is full on the square, so what remains is the plate's own alpha; outside the key
    // takes it to 0.
    EXPECT_NEAR(out.at(15, 15, 3), 0.5, 1e-3);
    EXPECT_NEAR(out.at(1, 1, 3), 0.0, 1e-6);
}

TEST_F(Program, MatteWritesTheAlphaAlone) {
    WritePlate("plate.png", TypeDesc::UINT8);
    const ProgramRun run =
        Render({"plate.png", "-o", "matte.png", "--paths", "paths.json", "--matte"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // A single channel means the matte is channel 0, not 3 as in a full render, with the same
    // values expected.
    const Image matte = Read("matte.png");
    ASSERT_EQ(matte.channels, 1);
    ExpectSquareMatte(matte, 0, 1.0f);
}

TEST_F(Program, RendersASequenceWithAKeyedMaskAtEachFramesTime) {
    // The square moves 2 pixels a frame; the inside path is keyed at frames 1 and 3 only, so
    // frame 2 needs the interpolated mask to stay within the square.
    for (int frame = 1; frame <= 3; ++frame) {
        // The square starts at column 8, 10 and 12 in frames 1, 2 and 3. Three zeros and one digit
        // make the four-digit names, which holds for frame numbers up to 9.
        WritePlate("plate." + std::string(3, '0') + std::to_string(frame) + ".png", TypeDesc::UINT8,
                   6 + 2 * frame);
    }
    // Halfway between the two keys the inside path runs from column 13 to 19, three pixels within
    // the square of frame 2, which covers [10, 22). The outside path stays put: columns 2 to 30
    // enclose the square in the three frames.
    std::ofstream(dir_ / "moving.json") << R"({"masks": [
        {"name": "inside", "keys": [{"frame": 1, "points": [[11, 13], [17, 13], [17, 19], [11, 19]]},
                                    {"frame": 3, "points": [[15, 13], [21, 13], [21, 19], [15, 19]]}]},
        {"name": "outside", "points": [[2, 4], [30, 4], [30, 28], [2, 28]]}]})";
    const ProgramRun run = Render(
        {"plate.####.png", "-o", "out.%04d.png", "--paths", "moving.json", "--frames", "1-3"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (int frame = 1; frame <= 3; ++frame) {
        // The matte check reports only a pixel position, so the trace adds which frame it belongs
        // to.
        SCOPED_TRACE(frame);
        ExpectSquareMatte(Read("out.000" + std::to_string(frame) + ".png"), 3, 1.0f, 6 + 2 * frame);
    }
}

// A 320 x 240 plate, blue with a yellow block [125, 195) x [80, 160), and drawings of an
// inside and an outside path around it saved the way vector editors save them.
class Drawing : public Program {
protected:
    // Ten times the width of the small plate, so that paths in millimetres or at double size land
    // on whole pixels well clear of the block's edges.
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;
    static bool OnBlock(int x, int y) { return x >= 125 && x < 195 && y >= 80 && y < 160; }

    // The values go out as bytes into a byte file, so no conversion to or from float lies between
    // the two colours and the plate.
    void WriteBlockPlate(const std::string& name) {
        std::vector<uint8_t> values;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* c = OnBlock(x, y) ? kForeground : kBackground;
                values.insert(values.end(), c, c + 3);
            }
        }
        auto out = OIIO::ImageOutput::create(Path(name));
        ASSERT_TRUE(out && out->open(Path(name), ImageSpec(kWidth, kHeight, 3, TypeDesc::UINT8)));
        ASSERT_TRUE(out->write_image(TypeDesc::UINT8, values.data()));
        ASSERT_TRUE(out->close());
    }

    // The file as an editor embeds it: data:image/png;base64,...
    std::string DataUri(const std::string& name) {
        static constexpr char kDigits[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const std::string bytes = testing::ReadText(dir_ / name);
        std::string text = "data:image/png;base64,";
        // Base64 turns three bytes into four digits of 6 bits. A PNG starts with 89 50 4E, which
        // as one 24-bit group splits into 34, 21, 1 and 14, written "iVBO". Bytes missing from the
        // last group count as zero.
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            uint32_t group = 0;
            for (std::size_t j = 0; j < 3; ++j) {
                group =
                    group << 8 | (i + j < bytes.size() ? static_cast<uint8_t>(bytes[i + j]) : 0u);
            }
            // With r bytes left, digits 0 to r carry data and the rest is padding: one byte left
            // gives two digits and "==", two bytes give three digits and "=". The shift runs
            // through 18, 12, 6 and 0.
            for (std::size_t j = 0; j < 4; ++j) {
                text += j <= (bytes.size() - i) ? kDigits[group >> (18 - 6 * j) & 63] : '=';
            }
        }
        return text;
    }

    // Counts the wrong pixels instead of asserting on them one by one, so a bad matte gives one
    // line with a number rather than up to 76800. The comparison is exact, which works because the
    // 8-bit levels 0 and 255 read as exactly 0 and 1.
    void ExpectBlockMatte(const std::string& name) {
        const Image image = Read(name);
        ASSERT_EQ(image.width, kWidth);
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x)
                wrong += image.at(x, y, 3) != (OnBlock(x, y) ? 1.0f : 0.0f);
        }
        EXPECT_EQ(wrong, 0) << name;
    }
};

TEST_F(Drawing, KeysDrawingsAsVectorEditorsSaveThem) {
    // This has to come first: the Inkscape drawing embeds the bytes of this file, and the
    // Illustrator drawing links to it by name.
    WriteBlockPlate("plate.png");
    // Inkscape in millimetres: the plate embedded on its own layer, the masks on a layer that
    // was moved, a hidden layer and clip, marker and definitions that are not masks. The
    // inside path is drawn in pixels (140, 95) - (180, 145), the outside (105, 60) - (215, 180).
    const std::string inkscape = R"svg(<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<svg width="84.666664mm" height="63.5mm" viewBox="0 0 84.666664 63.5" version="1.1" id="svg1"
   inkscape:version="1.2.2 (b0a8486541, 2022-12-01)" sodipodi:docname="plate.svg"
   xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"
   xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd"
   xmlns:xlink="http://www.w3.org/1999/xlink" xmlns="http://www.w3.org/2000/svg" xmlns:svg="http://www.w3.org/2000/svg">
  <sodipodi:namedview id="namedview1" pagecolor="#ffffff" bordercolor="#000000" inkscape:document-units="mm" inkscape:zoom="2.4"/>
  <defs id="defs1">
    <marker style="overflow:visible" id="Arrow1" refX="0" refY="0" orient="auto-start-reverse" inkscape:stockid="Arrow1">
      <path style="fill:context-stroke" d="M 2,0 -3,3 -3,-3 Z" id="path7"/></marker>
    <clipPath clipPathUnits="userSpaceOnUse" id="clipPath1"><rect x="0" y="0" width="20" height="20" id="rect9"/></clipPath>
  </defs>
  <g inkscape:label="Plate" inkscape:groupmode="layer" id="layer1" sodipodi:insensitive="true">
    <image width="84.666664" height="63.5" preserveAspectRatio="none" xlink:href=")svg" +
                                 DataUri("plate.png") + R"svg(" id="image1" x="0" y="0"/>
  </g>
  <g inkscape:groupmode="layer" id="layer3" inkscape:label="Old attempt" style="display:none">
    <path style="fill:none;stroke:#00ff00;stroke-width:0.264583" d="m 2,2 h 10 v 10 h -10 z" id="path3"/>
  </g>
  <g inkscape:groupmode="layer" id="layer2" inkscape:label="Masks" transform="translate(-2,1.5)">
    <path style="fill:none;stroke:#ff0000;stroke-width:0.264583" d="m 39.041667,23.635417 h 10.583333 v 13.229166 h -10.583333 z"
       id="path1" inkscape:label="inside"/>
    <rect style="fill:none;stroke:#0000ff;stroke-width:0.264583" id="rect2" width="29.104167" height="31.75"
       x="29.78125" y="14.375" inkscape:label="outside"/>
  </g>
</svg>
)svg";
    // One plate pixel is 84.666664 / 320 = 0.264583 units in this drawing. The inside path starts
    // at x = 39.041667, and the layer moves it by -2, so it lands on (39.041667 - 2) / 0.264583 =
    // 140. Leaving out the layer's shift would put it about 7.6 pixels off, and leaving out the
    // scale would put it near the frame's corner.
    std::ofstream(dir_ / "inkscape.svg") << inkscape;
    // Illustrator at twice the plate's pixels: a linked plate, a polygon and an ellipse.
    std::ofstream(dir_ / "illustrator.svg") << R"svg(<?xml version="1.0" encoding="utf-8"?>
<!-- Generator: Adobe Illustrator 27.0.0, SVG Export Plug-In . SVG Version: 6.00 Build 0)  -->
<svg version="1.1" id="Layer_1" xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" x="0px" y="0px"
	 viewBox="0 0 640 480" style="enable-background:new 0 0 640 480;" xml:space="preserve">
<style type="text/css">
	.st0{fill:none;stroke:#FF0000;stroke-miterlimit:10;}
</style>
<g id="Plate">
	<image style="overflow:visible;" width="320" height="240" xlink:href="plate.png" transform="matrix(2 0 0 2 0 0)">
	</image>
</g>
<g id="Masks">
	<polygon id="Inside" class="st0" points="280,190 360,190 360,290 280,290 	"/>
	<ellipse id="Outside" class="st0" cx="320" cy="240" rx="140" ry="116"/>
</g>
</svg>
)svg";
    // A plain editor's px drawing at twice the plate, no size, no image, the outside first.
    std::ofstream(dir_ / "plain.svg")
        << R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 640 480">
  <rect id="around" x="210" y="120" width="220" height="240" rx="20"/>
  <circle id="core" cx="320" cy="240" r="36"/>
</svg>)svg";

    // In plate pixels the Illustrator polygon is (140, 95) to (180, 145), and its ellipse has
    // radii 70 and 58 about (160, 120); the circle of the plain drawing has radius 18 about the
    // same centre. The inside shapes lie within the block and the outside ones around it, so one
    // expected matte serves the three drawings.
    struct Case {
        const char* file;
        // Values for --set. The plain drawing needs them because its outside shape comes first and
        // its ids do not tell the roles; the other two must work without help.
        std::vector<std::string> sets;
    };
    const Case cases[] = {
        {"inkscape.svg", {}},
        {"illustrator.svg", {}},
        {"plain.svg", {"Foreground (Inside)=core", "Background (Outside)=around"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"plate.png", "-o", "out.png", "--paths", c.file};
        for (const std::string& set : c.sets) args.insert(args.end(), {"--set", set});
        const ProgramRun run = Render(args);
        ASSERT_EQ(run.exit_code, 0) << c.file << ": " << run.err;
        // The hidden layer, the clip path and the marker must be passed over without a warning
        // too.
        EXPECT_EQ(run.err, "") << c.file;
        ExpectBlockMatte("out.png");
    }
}

TEST_F(Program, TracesATrimapIntoInsideAndOutsidePaths) {
    WritePlate("plate.png", TypeDesc::UINT8);
    // Starts as background everywhere; the loops add the unknown band at 128 and the foreground at
    // 255. The regions have the same bounds as the two paths of paths.json, so the same matte is
    // expected.
    std::vector<uint8_t> trimap(kSize * kSize, 0);
    for (int y = 4; y < 28; ++y) {
        for (int x = 4; x < 28; ++x)
            trimap[static_cast<std::size_t>(y * kSize + x)] =
                (x >= 13 && x < 19 && y >= 13 && y < 19) ? 255 : 128;
    }
    auto out = OIIO::ImageOutput::create(Path("trimap.png"));
    ASSERT_TRUE(out->open(Path("trimap.png"), ImageSpec(kSize, kSize, 1, TypeDesc::UINT8)));
    ASSERT_TRUE(out->write_image(TypeDesc::UINT8, trimap.data()));
    // Closing finishes the file, which the program opens next.
    out->close();
    const ProgramRun run = Render({"plate.png", "-o", "out.png", "--trimap", "trimap.png"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ExpectSquareMatte(Read("out.png"), 3, 1.0f);
}

// A frame that cannot be keyed is no error by default: the program exits with 0, warns with the
// reason and writes the plate with full alpha. With --strict the same reason becomes an error with
// exit code 1 and no file is written. The cases go through both.
TEST_F(Program, SaysWhenNothingWasKeyedAndStrictFailsTheFrame) {
    WritePlate("plate.png", TypeDesc::UINT8);
    std::ofstream(dir_ / "empty.json") << R"({"masks": []})";
    // The shapes of paths.json in the opposite order. The names still fit the shapes, but the
    // roles follow the order, which is what the message points out.
    std::ofstream(dir_ / "swapped.json") << R"({"masks": [
        {"name": "outside", "points": [[4, 4], [28, 4], [28, 28], [4, 28]]},
        {"name": "inside", "points": [[13, 13], [19, 13], [19, 19], [13, 19]]}]})";
    // The outside path runs from -2 to 34 and so passes the 32-pixel frame on its four sides.
    std::ofstream(dir_ / "everything.json") << R"({"masks": [
        {"name": "inside", "points": [[13, 13], [19, 13], [19, 19], [13, 19]]},
        {"name": "outside", "points": [[-2, -2], [34, -2], [34, 34], [-2, 34]]}]})";
    std::ofstream(dir_ / "two_points.json") << R"({"masks": [
        {"name": "inside", "points": [[13, 13], [19, 19]]},
        {"name": "outside", "points": [[4, 4], [28, 4], [28, 28], [4, 28]]}]})";
    struct Case {
        // Options to add to the command; an empty list means a render with no masks given at all.
        std::vector<std::string> paths;
        const char* why;
    };
    const Case cases[] = {
        {{}, "the layer has no masks (give --paths or --trimap)"},
        {{"--paths", "empty.json"}, "the layer has no masks (give --paths or --trimap)"},
        {{"--paths", "swapped.json"},
         "the inside path, mask 1 \"outside\", encloses the outside path, mask 2 \"inside\": were "
         "they given the "
         "other way round? (--set \"Foreground (Inside)=2\" --set \"Background (Outside)=1\")"},
        {{"--paths", "everything.json"},
         "the outside path, mask 2 \"outside\", encloses the whole frame: nothing lies outside it "
         "to be background"},
        {{"--paths", "two_points.json"},
         "the inside path, mask 1 \"inside\", encloses no area (it has 2 points)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"plate.png", "-o", "out.png"};
        args.insert(args.end(), c.paths.begin(), c.paths.end());
        ProgramRun run = Render(args);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        // The whole error stream is compared, so a second warning would fail the test as well.
        EXPECT_EQ(run.err,
                  "halvex-key: warning: plate.png: nothing was keyed, the output is the input: " +
                      std::string(c.why) + "\n");
        // Alpha is the fourth value of a pixel, hence i * 4 + 3. Full alpha over the 1024 pixels
        // shows that no part of the frame was keyed.
        const Image out = Read("out.png");
        for (int i = 0; i < kSize * kSize; ++i)
            ASSERT_EQ(out.values[static_cast<std::size_t>(i * 4 + 3)], 1.0f);
        // Takes away the output of the first run. Otherwise the check that --strict leaves no file
        // would find this one.
        fs::remove(Path("out.png"));

        args.push_back("--strict");
        run = Render(args);
        EXPECT_EQ(run.exit_code, 1) << c.why;
        EXPECT_EQ(run.err, "halvex-key: error: plate.png: nothing was keyed (--strict): " +
                               std::string(c.why) + "\n");
        EXPECT_FALSE(fs::exists(Path("out.png")));
    }
}

TEST_F(Program, ReadsTrimapsAsTheyWereSaved) {
    WritePlate("plate.png", TypeDesc::UINT8);
    // The trimap of the traced-trimap test, saved with other levels, or in colour.
    auto write = [&](const std::string& name, int channels,
                     std::array<std::array<uint8_t, 3>, 3> colours) {
        // The colours are listed as background, unknown band, foreground. The index is 2 in the
        // middle; elsewhere the comparison gives 1 in the band and 0 outside it.
        std::vector<uint8_t> values;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const int c = (x >= 13 && x < 19 && y >= 13 && y < 19)
                                  ? 2
                                  : (x >= 4 && x < 28 && y >= 4 && y < 28);
                // Copies only as many values as the file has channels, so a one-channel trimap
                // needs just the first number of its triples.
                values.insert(values.end(), colours[c].begin(), colours[c].begin() + channels);
            }
        }
        auto out = OIIO::ImageOutput::create(Path(name));
        ASSERT_TRUE(out->open(Path(name), ImageSpec(kSize, kSize, channels, TypeDesc::UINT8)));
        ASSERT_TRUE(out->write_image(TypeDesc::UINT8, values.data()));
        out->close();
    };
    // None of these levels reaches 0 or 255, so the default limits find neither background nor
    // foreground. The grey file has three equal channels and can be read like a one-channel
    // trimap.
    write("resampled.png", 1, {{{5}, {100}, {250}}});
    write("grey_rgb.png", 3, {{{0, 0, 0}, {128, 128, 128}, {255, 255, 255}}});
    // The background is blue: 0 in the first channel but 255 in the third, so the channels
    // contradict each other from pixel (0, 0) on.
    write("colours.png", 3, {{{0, 0, 255}, {0, 255, 0}, {255, 0, 0}}});

    // With the default levels the result is two warnings about the trimap and one about the frame,
    // and still exit code 0.
    ProgramRun run = Render({"plate.png", "-o", "out.png", "--trimap", "resampled.png"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(
        run.err.find("halvex-key: warning: resampled.png: no pixel is background (0 or below)"),
        std::string::npos)
        << run.err;
    EXPECT_NE(
        run.err.find("halvex-key: warning: resampled.png: no pixel is foreground (255 or above)"),
        std::string::npos);
    EXPECT_NE(run.err.find("plate.png: nothing was keyed"), std::string::npos);

    for (const char* trimap : {"resampled.png", "grey_rgb.png"}) {
        std::vector<std::string> args = {"plate.png", "-o", "out.png", "--trimap", trimap};
        // Compared as a std::string because two C strings would compare by address. The levels
        // 5,250 make 5 and below background and 250 and above foreground, which fits this file, so
        // the warnings must disappear.
        if (trimap == std::string("resampled.png"))
            args.insert(args.end(), {"--trimap-levels", "5,250"});
        run = Render(args);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "") << trimap;
        ExpectSquareMatte(Read("out.png"), 3, 1.0f);
    }
    // The renders above wrote this file; it has to go before the check that the refused trimap
    // leaves no output.
    fs::remove(Path("out.png"));
    run = Render({"plate.png", "-o", "out.png", "--trimap", "colours.png"});
    EXPECT_EQ(run.exit_code, 2);
    // A result of 0 from rfind with start 0 means the text begins with this message; what follows
    // it is left open.
    EXPECT_EQ(
        run.err.rfind("halvex-key: error: colours.png: a colour trimap whose channels disagree: "
                      "pixel (0, 0) is "
                      "0, 0, 255, background in the first channel and foreground in channel 3",
                      0),
        0u)
        << run.err;
    EXPECT_FALSE(fs::exists(Path("out.png")));
    // The two levels are in the wrong order. This is refused as a bad option although the trimap
    // itself is sound.
    run = Render(
        {"plate.png", "-o", "out.png", "--trimap", "grey_rgb.png", "--trimap-levels", "200,100"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("--trimap-levels 200,100: expected 0 <= LOW < HIGH <= 255"),
              std::string::npos);
}

TEST_F(Program, DownsampleRendersAProxyAtHalfResolution) {
    WritePlate("plate.png", TypeDesc::UINT8);
    // The coordinates are even, so at half size the paths fall on whole pixels: 12 and 20 become 6
    // and 10. The masks have no names and take their roles from their order.
    std::ofstream(dir_ / "even.json") << R"({"masks": [
        {"points": [[12, 12], [20, 12], [20, 20], [12, 20]]}, {"points": [[4, 4], [28, 4], [28, 28], [4, 28]]}]})";
    const ProgramRun run =
        Render({"plate.png", "-o", "proxy.png", "--paths", "even.json", "--downsample", "2"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The proxy is 16 pixels wide, and its matte is compared with every second pixel of the
    // full-size square.
    ExpectSquareMatte(Read("proxy.png"), 3, 1.0f, 10, 2);
}

TEST_F(Program, ParamsListsThePanelTheModuleDeclared) {
    const ProgramRun table = Run({"params"});
    ASSERT_EQ(table.exit_code, 0) << table.err;
    std::istringstream lines(table.out);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    // The heading takes row 0, so row n describes parameter n, and the row numbers below are the
    // numbers the program prints.
    ASSERT_EQ(rows.size(), 115u) << "a heading and 114 rows";
    EXPECT_NE(rows[1].find("Foreground (Inside)"), std::string::npos);
    EXPECT_NE(rows[29].find("   29  Cleanup Foreground/Cleanup 1/Brush Radius"), std::string::npos)
        << rows[29];
    EXPECT_NE(rows[29].find("1 .. 1000"), std::string::npos);
    EXPECT_NE(rows[110].find("Edge Thin"), std::string::npos);
    EXPECT_NE(rows[110].find("-100 .. 100"), std::string::npos);
    EXPECT_NE(rows[113].find("Invert Extraction"), std::string::npos);

    const ProgramRun json = Run({"params", "--json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    const nlohmann::json list = nlohmann::json::parse(json.out);
    // The JSON list has no heading, so parameter n is entry n - 1: "Edge Thin" is row 110 above
    // and entry 109 here. The end of a group takes a number as well, so leaving such entries out
    // would shift the ones after it.
    ASSERT_EQ(list.size(), 114u);
    EXPECT_EQ(list[108]["name"], "Cleanup Background");
    EXPECT_EQ(list[108]["kind"], "group end");
    EXPECT_EQ(list[109]["name"], "Edge Thin");
    EXPECT_EQ(list[109]["min"], -100.0);
    EXPECT_EQ(list[109]["max"], 100.0);
    EXPECT_EQ(list[113]["name"], "Blend with Original");
    EXPECT_EQ(list[113]["display"], "percent");
    EXPECT_EQ(list[70]["name"], "Cleanup Background/Cleanup 1/Brush Radius");
    EXPECT_EQ(list[70]["default"], 5.0);

    const ProgramRun about = Run({"about"});
    EXPECT_EQ(about.exit_code, 0);
    // A position of 0 means the text starts with the name.
    EXPECT_EQ(about.out.rfind("Halvex Key", 0), 0u) << about.out;
    // The module's "#{cr}" marks become line breaks.
    EXPECT_NE(about.out.find("\n\nExtracts an object from an image"), std::string::npos)
        << about.out;
    EXPECT_EQ(about.out.find("#{cr}"), std::string::npos) << about.out;
}

TEST_F(Program, SetTakesPanelNamesAndChangesTheRender) {
    WritePlate("plate.png", TypeDesc::UINT8);
    // "Blend with Original" at 100% gives the input layer back: full alpha everywhere.
    ProgramRun run = Render({"plate.png", "-o", "out.png", "--paths", "paths.json", "--set",
                             "Blend with Original=100%"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Pixel (1, 1) lies outside the outside path, where the plain key gives 0, so full alpha here
    // can only come from the setting.
    EXPECT_EQ(Read("out.png").at(1, 1, 3), 1.0f);
    // "Invert Extraction" keys the background instead; masks by name.
    run = Render({"plate.png", "-o", "out.png", "--paths", "paths.json", "--set",
                  "Invert Extraction=on", "--set", "Foreground (Inside)=inside", "--set",
                  "#13=outside"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The second render replaced the same file. Its two probes have swapped values compared with
    // the plain key: 0 on the square and 1 outside. The settings also show that a parameter can be
    // given by number, as in "#13", and a mask by its name.
    const Image inverted = Read("out.png");
    EXPECT_EQ(inverted.at(15, 15, 3), 0.0f);
    EXPECT_EQ(inverted.at(1, 1, 3), 1.0f);
}

TEST_F(Program, TakesSettingsAsPeopleTypeThem) {
    WritePlate("plate.png", TypeDesc::UINT8);
    // This render is the reference; the other spellings of the same setting have to produce the
    // same file.
    ProgramRun run = Render(
        {"plate.png", "-o", "plain.png", "--paths", "paths.json", "--set", "Edge Feather=1"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Blanks around the name and the "=", and any case; a second value for the same parameter
    // holds with a warning that names both.
    run = Render(
        {"plate.png", "-o", "typed.png", "--paths", "paths.json", "--set", "Edge Feather = 1"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    run = Render({"plate.png", "-o", "twice.png", "--paths", "paths.json", "--set",
                  "edge feather=3", "--set", "Edge Feather=1"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The two spellings are recognised as one parameter. The warning quotes them as typed and adds
    // the panel's own name and number.
    EXPECT_EQ(run.err,
              "halvex-key: warning: --set \"edge feather=3\" and --set \"Edge Feather=1\" both set "
              "\"Edge "
              "Feather\" (#111); the last one holds\n");
    // Compares whole files byte for byte. In the third one a value of 3 came before the 1, so it
    // matches only if the later value holds.
    const std::string plain = testing::ReadText(dir_ / "plain.png");
    EXPECT_EQ(testing::ReadText(dir_ / "typed.png"), plain);
    EXPECT_EQ(testing::ReadText(dir_ / "twice.png"), plain);
    // A percentage where the range is 0 .. 1, and params says where it is taken.
    run = Render({"plate.png", "-o", "out.png", "--paths", "paths.json", "--set",
                  "Blend with Original = 100 %"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(Read("out.png").at(1, 1, 3), 1.0f);
    // The stream takes a copy of the text, so the temporary run it comes from may end with this
    // statement.
    std::istringstream params(Run({"params"}).out);
    std::map<std::string, std::string> rows;
    // The number stands right-aligned in the first five characters, so parameter 114 is found
    // under "  114" with its two blanks.
    for (std::string line; std::getline(params, line);) rows[line.substr(0, 5)] = line;
    EXPECT_NE(rows["  114"].find("percent      0 .. 1, or 0% .. 100%"), std::string::npos)
        << rows["  114"];
    EXPECT_NE(rows["  112"].find("pixel value  0 .. 1, or 0% .. 100%"), std::string::npos)
        << rows["  112"];
    // The last ten characters must be the bare range. Had a percentage been offered here too, the
    // row would end differently; a percentage for this parameter is refused in the bad-input test.
    EXPECT_EQ(rows["  111"].substr(rows["  111"].size() - 10), "  0 .. 100") << rows["  111"];
}

TEST_F(Program, VersionNamesTheProgramAndTheModule) {
    const ProgramRun run = Run({"--version"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Checked in two parts because the module's path stands between them and depends on where it
    // was built.
    EXPECT_EQ(run.out.rfind("halvex-key 1.3\nmodule ", 0), 0u) << run.out;
    EXPECT_NE(
        run.out.find(
            ": Halvex Key 1.3.0 (release, build 0; version word 0x98600), match name \"QLMR KRV "
            "Extract\", interface 13.28\n"),
        std::string::npos)
        << run.out;
    // Without a command the program reports a usage error with exit code 2 instead of doing
    // nothing.
    const ProgramRun none = Run({});
    EXPECT_EQ(none.exit_code, 2);
    EXPECT_NE(none.err.find("a command is required"), std::string::npos) << none.err;
}

TEST_F(Program, BindsTheImageLibrariesOnlyForFilesOtherThanPngAndSaysWhereItsTimeWent) {
    // With LD_DEBUG=files the dynamic loader names every library it loads.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"params"}, {"about"}, {"--help"}, {"--version"}}) {
        // The loader writes its trace to the error stream, where it mixes with the program's own
        // messages. These runs therefore search for library names and compare no exact text, and
        // the timings further down are taken without the trace.
        const ProgramRun run = RunProgram(dir_, args, {}, {"LD_DEBUG=files"});
        EXPECT_EQ(run.exit_code, 0) << args[0];
        // Without this check a silent loader would let the two absence checks below pass for no
        // reason.
        EXPECT_NE(run.err.find("file=libtbb"), std::string::npos) << args[0];  // the trace is on
        EXPECT_EQ(run.err.find("halvex_images.so"), std::string::npos) << args[0];
        EXPECT_EQ(run.err.find("libOpenImageIO"), std::string::npos) << args[0];
    }
    WritePlate("plate.png", TypeDesc::UINT8);
    WritePlate("plate.tif", TypeDesc::UINT8);
    // Here --verbose brings the timing lines that are matched later. It is given together with
    // --quiet, and the patterns expect those lines and nothing else.
    const auto render = [](const std::string& input, const std::string& output) {
        return std::vector<std::string>{"render",  input,        "-o",        output,
                                        "--paths", "paths.json", "--verbose", "--quiet"};
    };
    // PNG files alone: libpng, never the image library.
    const ProgramRun png =
        RunProgram(dir_, render("plate.png", "keyed.png"), {}, {"LD_DEBUG=files"});
    ASSERT_EQ(png.exit_code, 0);
    EXPECT_NE(png.err.find("libpng16"), std::string::npos);
    EXPECT_EQ(png.err.find("halvex_images.so"), std::string::npos);
    EXPECT_EQ(png.err.find("libOpenImageIO"), std::string::npos);
    // Any other format loads it: for checking a TIFF output before the render, or on the way
    // for reading a TIFF plate.
    for (const auto& [input, output] :
         {std::pair{"plate.png", "keyed.tif"}, std::pair{"plate.tif", "keyed.png"}}) {
        // The first pair needs the library for its output, the second for its input.
        const ProgramRun traced = RunProgram(dir_, render(input, output), {}, {"LD_DEBUG=files"});
        ASSERT_EQ(traced.exit_code, 0) << traced.err;
        EXPECT_NE(traced.err.find("halvex_images.so"), std::string::npos) << input;
        EXPECT_NE(traced.err.find("libOpenImageIO"), std::string::npos) << input;
    }

    // This part adds four groups to the pattern it is joined to: the total, reading, keying and
    // writing. Groups are counted from the left over the joined pattern, so their numbers depend
    // on what comes before.
    const std::string frame =
        "halvex-key: 1 frame in ([0-9.]+) s: reading ([0-9.]+) s, keying ([0-9.]+) s, writing "
        "([0-9.]+) s";
    // Groups: 1 start-up, 2 effect module, 3 frame total, 4 reading, 5 keying, 6 writing.
    const std::regex without(
        "halvex-key: start-up ([0-9.]+) s \\(the effect module ([0-9.]+) "
        "s; the image library not loaded\\)\n" +
        frame + "\n");
    // The image library comes in as group 2 here and moves the effect module to 3 and the frame's
    // total to 4.
    const std::regex with(
        "halvex-key: start-up ([0-9.]+) s \\(the image library ([0-9.]+) s, "
        "the effect module ([0-9.]+) s\\)\n" +
        frame + "\n");
    // Numbered as in the first pattern, with the loading time of the image library added at the
    // end as group 7.
    const std::regex on_the_way(
        "halvex-key: start-up ([0-9.]+) s \\(the effect module ([0-9.]+) "
        "s; the image library not loaded\\)\n" +
        frame + "; the image library loaded in ([0-9.]+) s on the way\n");
    // The match points into the text of run.err, so the times must be read before run is assigned
    // again.
    std::smatch times;
    const auto seconds = [&](int i) { return std::stod(times[i].str()); };
    ProgramRun run = Run(render("plate.png", "keyed.png"));
    // The pattern has to match the whole error stream, so a further line or warning would fail
    // here.
    ASSERT_TRUE(std::regex_match(run.err, times, without)) << run.err;
    // The load is part of the start-up, and the three stages of the frame part of its time.
    EXPECT_LE(seconds(2), seconds(1) + 0.01);
    // Printed times are rounded, so parts can add up to slightly more than their total; three
    // parts get more slack than one.
    EXPECT_LE(seconds(4) + seconds(5) + seconds(6), seconds(3) + 0.02);
    // The name of the output already shows that the library is needed, so its loading counts as
    // start-up.
    run = Run(render("plate.png", "keyed.tif"));
    ASSERT_TRUE(std::regex_match(run.err, times, with)) << run.err;
    EXPECT_LE(seconds(2) + seconds(3), seconds(1) + 0.01);
    // Here the need shows only when the plate is read, after start-up, so the load is reported
    // with the frame.
    run = Run(render("plate.tif", "keyed.png"));
    ASSERT_TRUE(std::regex_match(run.err, times, on_the_way)) << run.err;
    EXPECT_LE(seconds(7), seconds(4) + 0.01);  // loaded for reading the plate
}

TEST_F(Program, PngFilesItWritesItselfAreTheFilesTheImageLibraryWrites) {
    // --compression is for the image library alone, and "default" is what it does without it.
    WritePlate("plate8.png", TypeDesc::UINT8);
    // Adds what the first plate lacks: 16 bits, a fourth channel and an alpha below 1, so the
    // writers are compared on those as well.
    WritePlate("plate16.png", TypeDesc::UINT16, 10, 0.6f, 4);
    // Reads in binary up to the end of the stream. A file that cannot be opened gives an empty
    // string, not a failure.
    const auto bytes = [&](const std::string& name) {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const std::string plate : {"plate8.png", "plate16.png"}) {
        for (const std::vector<std::string>& extra :
             std::vector<std::vector<std::string>>{{}, {"--downsample", "2"}}) {
            SCOPED_TRACE(plate + (extra.empty() ? "" : " " + extra[0]));
            // A feathered edge brings alpha values between 0 and 1 into the files, so more than
            // two alpha levels are compared.
            std::vector<std::string> args = {plate, "--paths", "paths.json", "--set",
                                             "Edge Feather=2"};
            args.insert(args.end(), extra.begin(), extra.end());
            std::vector<std::string> direct = args;
            direct.insert(direct.end(), {"-o", "direct.png", "--matte-output", "direct_matte.png"});
            // The same command apart from the output names and --compression, so a difference in
            // the files can only come from the way they were written.
            std::vector<std::string> library = args;
            library.insert(library.end(), {"-o", "library.png", "--matte-output",
                                           "library_matte.png", "--compression", "default"});
            // Both renders are finished before the loop starts, since the list is built first.
            for (const auto& run : {Render(direct), Render(library)})
                ASSERT_EQ(run.exit_code, 0) << run.err;
            // Compared inside EXPECT_TRUE so that a failure does not print two binary files.
            EXPECT_TRUE(bytes("direct.png") == bytes("library.png"));
            EXPECT_TRUE(bytes("direct_matte.png") == bytes("library_matte.png"));
            // Two files that could not be read would be equal as empty strings; this rules that
            // out.
            EXPECT_FALSE(bytes("direct.png").empty());
        }
    }
}

TEST_F(Program, BadInputGivesItsExitCodeAMessageAndNoOutput) {
    WritePlate("plate.png", TypeDesc::UINT8);
    std::ofstream(dir_ / "corrupt.png") << "not an image at all";
    {
        // One row of 70000 pixels passes the limit of 65536 a side while the image stays small, at
        // 0.07 megapixels, so it is the side length that gets it refused.
        const std::vector<float> row(70000 * 3, 0.5f);
        auto out = OIIO::ImageOutput::create(Path("wide.png"));
        ASSERT_TRUE(out->open(Path("wide.png"), ImageSpec(70000, 1, 3, TypeDesc::UINT8)));
        ASSERT_TRUE(out->write_image(TypeDesc::FLOAT, row.data()));
        out->close();
    }
    fs::copy_file(Path("plate.png"), Path("truncated.png"));
    // Takes away the 12 bytes of the closing IEND chunk and 28 bytes before it, and leaves the
    // start of the file as it was.
    fs::resize_file(Path("truncated.png"), fs::file_size(Path("plate.png")) - 40);
    // The comma between 3 and 4 is missing. The parser stops at the 4, the 26th character of the
    // second line, which is the position the message has to give.
    std::ofstream(dir_ / "bad.json") << "{\"masks\": [\n  {\"points\": [[1, 2], [3 4]]}\n]}";
    std::ofstream(dir_ / "bad.svg")
        << "<svg>\n  <path d='M 0 0 L 4 0 L 4 4 Z'/>\n  <path id='two' d='M 0 0 Q 1'/>\n</svg>";

    struct Case {
        std::vector<std::string> args;
        int exit_code;
        // A part of the message that has to appear somewhere in the error stream; the rest may
        // vary.
        const char* message;
    };
    const std::vector<std::string> plate = {"render", "plate.png", "-o", "out.png", "--quiet"};
    // Adds options to a render that would succeed without them, so the added options cause the
    // failure.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = plate;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    // In this table 2 stands for a fault in the command line or a path file, and 3 for one in an
    // image: missing, damaged, too large or of an unknown format. The megapixel case works out as
    // 32 * 32 = 1024 pixels, or 0.001 megapixels: more than the 0.0001 allowed, yet printed as
    // 0.0.
    const Case cases[] = {
        {{"render", "missing.png", "-o", "out.png"}, 3, "missing.png: no such file"},
        {{"render", "corrupt.png", "-o", "out.png"}, 3, "corrupt.png: "},
        {{"render", "truncated.png", "-o", "out.png"}, 3, "truncated.png: "},
        {{"render", "wide.png", "-o", "out.png"},
         3,
         "wide.png: 70000 x 1 pixels is more than the limit of 65536 pixels a side"},
        {with({"--max-megapixels", "0.0001"}), 3,
         "plate.png: 32 x 32 pixels (0.0 megapixels) is more than --max-megapixels"},
        {with({"--paths", "bad.json"}), 2, "bad.json: line 2, column 26: syntax error"},
        {with({"--paths", "bad.svg"}), 2, "bad.svg: <path id=\"two\"> (mask 2, line 3"},
        {with({"--paths", "none.json"}), 2, "none.json: no such file"},
        {with({"--set", "Edge Thick=2"}), 2, "unknown parameter \"Edge Thick\""},
        {with({"--set", "Edge Feather=200"}), 2,
         "parameter \"Edge Feather\" (#111): 200 is outside its range 0 .. 100"},
        {with({"--set", "Brush Radius=3"}), 2, "qualify it by its groups"},
        {with({"--set", "Edge Feather=150%"}), 2,
         "parameter \"Edge Feather\" (#111): 150%: a percentage is taken only by the sliders of "
         "range 0 .. 1; give a "
         "number in 0 .. 100"},
        {with({"--paths", "paths.json", "--set", "Foreground 2=7"}), 2,
         "mask 7 does not exist (the layer has 2 masks)"},
        {with({"--trimap", "wide.png"}), 3, "wide.png: 70000 x 1 pixels"},
        {with({"--downsample", "0"}), 2, "--downsample 0"},
        {with({"--frames", "1-3"}), 2, "plate.png: no frame number in the name"},
        {{"render", "plate.####.png", "-o", "out.png", "--frames", "1-2"},
         2,
         "out.png: several frames need a frame number"},
        {{"render", "plate.png", "-o", "out.nosuchformat"}, 3, "out.nosuchformat: "},
        {{"key", "plate.png"}, 2, "unknown command \"key\""},
        {{"render", "plate.png"}, 2, "--output is required"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = Run(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.message << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Looks through the folder after each case, for outputs and for partly written files with
        // ".partial-" in their names. The cases share the folder, so a file left by one would be
        // reported for those after it as well.
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.rfind("out", 0) != 0 && name.find(".partial-") == std::string::npos)
                << c.message << " left " << name;
        }
    }
}

TEST_F(Program, ADamagedPngGivesOneLineOfErrorOurs) {
    WritePlate("plate.png", TypeDesc::UINT8);
    std::string bytes;
    {
        std::ifstream in(Path("plate.png"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Finds the chunk's type name. Its data begins 4 bytes further on, so an offset of 10 is the
    // seventh byte of the data.
    const std::size_t pixels = bytes.find("IDAT");
    // Has to stop the test here, as the offsets below make no sense without a position.
    ASSERT_NE(pixels, std::string::npos);
    std::string flipped = bytes;
    // The length and the stored CRC stay as they were, so the chunk still has its full size but
    // its data no longer fits the CRC.
    flipped[pixels + 10] = static_cast<char>(flipped[pixels + 10] ^ 0x5a);
    std::ofstream(Path("flipped.png"), std::ios::binary) << flipped;
    // Ends the file after six bytes of compressed data, in the middle of the chunk.
    std::ofstream(Path("cut.png"), std::ios::binary) << bytes.substr(0, pixels + 10);

    for (const std::string name : {"flipped.png", "cut.png"}) {
        const ProgramRun run = Run({"render", name, "-o", "out.png", "--quiet"});
        EXPECT_EQ(run.exit_code, 3) << run.err;
        // Exactly one line end: a message printed by a library beside the program's own would
        // raise the count.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(name + ": not a readable PNG: "), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace halvex::cli
