// Plates as compositors hand them over, through the real program: windows, channels, parts,
// scene-linear values, every format OpenImageIO writes, and no file lost or faked.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <sstream>

#include "halvex/cli/key_space.h"
#include "program_runner.h"

namespace halvex::cli {
namespace {

namespace fs = std::filesystem;
using OIIO::ImageSpec;
using OIIO::TypeDesc;
using testing::ProgramRun;
using testing::ReadText;
using testing::RunProgram;

// The plate: 32 x 32, a yellow square [10, 22)^2 on blue. The inside path lies within the
// square and the outside path around it, so the key is exact: alpha 1 on the square, 0 off it.
constexpr int kSize = 32;
// These are 8-bit codes over 255, so a UINT8 plate stores them without rounding; a HALF plate
// rounds them, so tests on half files compare with the input as read back instead of with these
// constants.
constexpr float kBackground[3] = {20 / 255.0f, 40 / 255.0f, 200 / 255.0f};
constexpr float kForeground[3] = {220 / 255.0f, 180 / 255.0f, 40 / 255.0f};

// Both upper bounds are exclusive: the square covers columns and rows 10 to 21, which is 12 x 12 =
// 144 pixels. Coordinates count from the corner of the data window, wherever that lies on the
// display window.
bool OnSquare(int x, int y) { return x >= 10 && x < 22 && y >= 10 && y < 22; }
// From channel 3 on the value is 1, so a four-channel spec gets an opaque alpha without further
// code. A test whose extra channels hold something else must handle those values of c before it
// falls back on this.
float PlateValue(int x, int y, int c) {
    if (c >= 3) return 1.0f;
    return OnSquare(x, y) ? kForeground[c] : kBackground[c];
}

// The paths around the square, shifted by (dx, dy): the square's place on a display window.
std::string PathsJson(int dx = 0, int dy = 0) {
    // One closed path with corners a and b on both axes, in order around the square. With dx = 20
    // and dy = 10, square(13, 19) gives [33, 23], [39, 23], [39, 29], [33, 29].
    auto square = [&](int a, int b) {
        std::ostringstream text;
        text << "[[" << a + dx << ", " << a + dy << "], [" << b + dx << ", " << a + dy << "], ["
             << b + dx << ", " << b + dy << "], [" << a + dx << ", " << b + dy << "]]";
        return text.str();
    };
    // The first path stays 3 pixels within the square's edge (13 against 10, 19 against 22), the
    // second 6 pixels beyond it (4 against 10, 28 against 22). The edge itself lies in the band
    // between them, so the key has to find it by colour.
    return "{\"masks\": [{\"points\": " + square(13, 19) + "}, {\"points\": " + square(4, 28) +
           "}]}";
}

using Values = std::function<float(int x, int y, int c)>;

// A part as Read returns it: its header, and its samples as floats, interleaved by channel and row
// by row from the top of the data window.
struct Image {
    ImageSpec spec;
    std::vector<float> values;  // as the file holds them
    // x and y count from the data window's corner, not from spec.x and spec.y. For a 32-pixel wide
    // RGBA image, at(15, 15, 3) is element (15 * 32 + 15) * 4 + 3 = 1983. No range is checked
    // here, so callers keep all three arguments within the spec.
    float at(int x, int y, int c) const {
        return values[(static_cast<std::size_t>(y) * static_cast<std::size_t>(spec.width) +
                       static_cast<std::size_t>(x)) *
                          static_cast<std::size_t>(spec.nchannels) +
                      static_cast<std::size_t>(c)];
    }
    // Looks a channel up by its name, since its position may differ between input and output. An
    // absent name gives -1, which must not reach at(), where the cast to an unsigned index would
    // make it huge; ExpectSquareMatte stops on it first.
    int channel(const std::string& name) const {
        for (int c = 0; c < spec.nchannels; ++c) {
            if (spec.channelnames[static_cast<std::size_t>(c)] == name) return c;
        }
        return -1;
    }
};

// Gives each test a folder of its own, which is also what Render hands to the program. Tests
// therefore pass bare names such as "out.exr" on the command line and to Write and Read, and
// messages can be matched without the folder's path.
class PlateFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name together keep tests apart that run at the same time,
        // in one process after another or in several side by side.
        dir_ = fs::temp_directory_path() /
               ("halvex_plates_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before any program can open the file.
        std::ofstream(dir_ / "paths.json") << PathsJson();
    }
    // Runs after a failed assertion in the test body too, so outputs and leftovers of a failed
    // test go as well.
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Writes one part per spec, each with its values (channel c of the data window's pixel x, y).
    void Write(const std::string& name, const std::vector<ImageSpec>& parts,
               const std::vector<Values>& values) {
        auto out = OIIO::ImageOutput::create(Path(name));
        // All part headers are passed to the first open, because a multi-part OpenEXR file has its
        // headers ahead of any pixels. A file with one part takes the same route with a count of
        // 1.
        ASSERT_TRUE(out && out->open(Path(name), static_cast<int>(parts.size()), parts.data()))
            << OIIO::geterror();
        for (std::size_t p = 0; p < parts.size(); ++p) {
            const ImageSpec& spec = parts[p];
            if (p > 0) {
                // The first open already stands at part 0; each later part must be opened in turn,
                // in the order announced, before its pixels are written.
                ASSERT_TRUE(out->open(Path(name), spec, OIIO::ImageOutput::AppendSubimage));
            }
            // The samples are gathered in the order write_image expects by default: channels next
            // to each other, then pixels, then rows, without padding.
            std::vector<float> pixels;
            for (int y = 0; y < spec.height; ++y) {
                for (int x = 0; x < spec.width; ++x) {
                    for (int c = 0; c < spec.nchannels; ++c) pixels.push_back(values[p](x, y, c));
                }
            }
            // FLOAT describes this buffer, not the file. The library converts to the format in the
            // spec, so 220 / 255 becomes code 220 in a UINT8 file.
            ASSERT_TRUE(out->write_image(TypeDesc::FLOAT, pixels.data())) << out->geterror();
        }
        // Checked because a format may write part of its data only on closing, so an error can
        // first appear here.
        ASSERT_TRUE(out->close());
    }
    void Write(const std::string& name, const ImageSpec& spec, const Values& values = PlateValue) {
        // The vectors are named in full so that the call goes to the overload for several parts;
        // with bare braces the compiler could not tell the two apart.
        Write(name, std::vector<ImageSpec>{spec}, std::vector<Values>{values});
    }
    // The square plate, RGB or RGBA.
    void WritePlate(const std::string& name, TypeDesc type = TypeDesc::UINT8, int channels = 3) {
        Write(name, ImageSpec(kSize, kSize, channels, type));
    }

    // Reads one part as floats. It returns a value, and googletest's fatal assertions work only in
    // void functions, so failures here are recorded with EXPECT and the caller goes on.
    Image Read(const std::string& name, int part = 0) {
        Image image;
        ImageSpec config;
        // Asks the library not to multiply colour by alpha on reading. Otherwise colour would be
        // scaled by a fractional alpha and lost where alpha is 0, and comparisons would see that
        // instead of what the file holds.
        config.attribute("oiio:UnassociatedAlpha", 1);
        auto in = OIIO::ImageInput::open(Path(name), &config);
        EXPECT_TRUE(in) << OIIO::geterror();
        // The empty image returned here has width 0, so the width check in ExpectSquareMatte stops
        // before any sample is looked up.
        if (!in || !in->seek_subimage(part, 0)) return image;
        image.spec = in->spec();
        image.values.resize(image.spec.image_pixels() *
                            static_cast<std::size_t>(image.spec.nchannels));
        // The whole channel range of the part is read. Integer formats are scaled to 0 .. 1 on the
        // way, which is why the tolerances elsewhere are given as fractions such as 1 / 255.
        EXPECT_TRUE(
            in->read_image(part, 0, 0, image.spec.nchannels, TypeDesc::FLOAT, image.values.data()));
        return image;
    }

    // Alpha (or the matte) in channel c is the square's, within tolerance.
    void ExpectSquareMatte(const Image& image, int c, float tolerance = 1e-6f) {
        // Catches the -1 that channel() returns for a missing name. An ASSERT in this helper
        // leaves only the helper: the failure is recorded, but the calling test continues with its
        // next line.
        ASSERT_GE(c, 0);
        ASSERT_EQ(image.spec.width, kSize);
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                // Stops at the first wrong pixel, so that a shifted matte gives one message with
                // its position and not up to 1024 of them.
                ASSERT_NEAR(image.at(x, y, c), OnSquare(x, y) ? 1.0f : 0.0f, tolerance)
                    << x << ", " << y;
            }
        }
    }

    // Takes the arguments by value, so a caller can build one list and use it again. "render" has
    // to come first as the command. Notes still arrive in run.err under --quiet, and several tests
    // match them there.
    ProgramRun Render(std::vector<std::string> args) {
        args.insert(args.begin(), "render");
        args.push_back("--quiet");
        return RunProgram(dir_, args);
    }

    // Names in the folder that start with prefix, temporary files included.
    std::vector<std::string> Files(const std::string& prefix) {
        // The order of a directory listing is unspecified, so callers may ask whether the list is
        // empty but not rely on which name comes first.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            // rfind with position 0 matches only at the start of the name. The second condition
            // ignores the prefix: a temporary file counts whatever output it was meant for, so
            // Files("out") being empty also means that no partial file is left.
            if (name.rfind(prefix, 0) == 0 || name.find(".partial-") != std::string::npos)
                names.push_back(name);
        }
        return names;
    }

    fs::path dir_;
};

// On the display window the square lies at x 30 to 41 and y 20 to 31. Were the paths taken as data
// window coordinates, the inside path would run from x = 33 to 39 and miss the 32-pixel wide plate
// altogether.
TEST_F(PlateFiles, PathsLieOnTheDisplayWindowAndTheOutputKeepsBothWindows) {
    // oiiotool --crop: the plate's 32 x 32 pixels at (20, 10) of a 64 x 48 display window; the
    // paths are drawn on the display window.
    ImageSpec cropped(kSize, kSize, 4, TypeDesc::HALF);
    cropped.x = 20;
    cropped.y = 10;
    cropped.full_width = 64;
    cropped.full_height = 48;
    Write("crop.exr", cropped);
    std::ofstream(dir_ / "display.json") << PathsJson(20, 10);

    ProgramRun run = Render({"crop.exr", "-o", "out.exr", "--paths", "display.json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const Image out = Read("out.exr");
    EXPECT_EQ(out.spec.x, 20);
    EXPECT_EQ(out.spec.y, 10);
    EXPECT_EQ(out.spec.full_width, 64);
    EXPECT_EQ(out.spec.full_height, 48);
    // The matte is checked with the unshifted square, because image values are indexed from the
    // data window's corner and the paths were shifted by the same (20, 10) as the window.
    ExpectSquareMatte(out, 3);

    // A format without windows gets the data window's pixels, and a note says so.
    run = Render({"crop.exr", "-o", "out.png", "--paths", "display.json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The tolerance is one code of a 16-bit sample.
    ExpectSquareMatte(Read("out.png"), 3, 1.0f / 65535);
    EXPECT_NE(run.err.find("out.png: the png format holds no data window; the 32 x 32 at 20, 10 of "
                           "the 64 x 48 display window"),
              std::string::npos)
        << run.err;
}

TEST_F(PlateFiles, AlphaIsTheChannelCalledSoNeverTheFourthByPosition) {
    // R, G, B and a depth Z of 5 and more: Z taken for alpha divided the colour by 5.
    ImageSpec rgbz(kSize, kSize, 4, TypeDesc::HALF);
    rgbz.channelnames = {"R", "G", "B", "Z"};
    // A four-channel spec is constructed with channel 3 marked as alpha. Renaming the channel does
    // not move that mark, so it has to be cleared for Z to be a plain extra channel.
    rgbz.alpha_channel = -1;
    // Z runs from 5 to 67 in whole numbers, which a half holds exactly. No value is 1, so taking
    // it for an opaque alpha could not go unnoticed.
    const Values values = [](int x, int y, int c) {
        return c == 3 ? 5.0f + static_cast<float>(x + y) : PlateValue(x, y, c);
    };
    Write("rgbz.exr", rgbz, values);
    const ProgramRun run = Render({"rgbz.exr", "-o", "out.exr", "--paths", "paths.json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The input is read back from its file for the comparison, because writing it as half has
    // already rounded the plate's colours.
    const Image in = Read("rgbz.exr");
    const Image out = Read("out.exr");
    // The new alpha goes in after B, which moves Z from index 3 to index 4. From here on channels
    // are looked up by name in each image separately.
    EXPECT_EQ(out.spec.channelnames, (std::vector<std::string>{"R", "G", "B", "A", "Z"}));
    ExpectSquareMatte(out, out.channel("A"));
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            ASSERT_EQ(out.at(x, y, out.channel("Z")), in.at(x, y, in.channel("Z")))
                << "Z carried, " << x << ", " << y;
            // Only the square is compared: the key keeps foreground colour as it is, while off the
            // square it is free to change it.
            if (OnSquare(x, y)) {
                ASSERT_EQ(out.at(x, y, 0), in.at(x, y, 0))
                    << "colour as it was, " << x << ", " << y;
            }
        }
    }
}

// A two-part EXR as a renderer writes it: part 0 a depth pass with its own data window, part 1
// the beauty with a data window inside the display window and extra channels, a float depth
// and a 32-bit object id. Everything but the keyed RGBA comes back as it was.
TEST_F(PlateFiles, TheColourPartIsKeyedAndEverythingElseComesBackAsItWas) {
    // The depth part's window differs from the beauty's in size and origin, and starts at a
    // negative x, so a writer that gave all parts the keyed part's window would be caught below.
    ImageSpec depth(40, 20, 1, TypeDesc::FLOAT);
    depth.channelnames = {"Z"};
    depth.x = -4;
    depth.y = 3;
    depth.full_width = 64;
    depth.full_height = 48;
    depth.attribute("oiio:subimagename", "depth");
    ImageSpec beauty(kSize, kSize, 6, TypeDesc::HALF);
    beauty.channelnames = {"R", "G", "B", "A", "Z", "id"};
    // One format per channel, in the order of channelnames. The spec's own HALF alone could not
    // describe a part that mixes half, float and integer channels.
    beauty.channelformats = {TypeDesc::HALF, TypeDesc::HALF,  TypeDesc::HALF,
                             TypeDesc::HALF, TypeDesc::FLOAT, TypeDesc::UINT32};
    beauty.alpha_channel = 3;
    beauty.x = 16;
    beauty.y = 8;
    beauty.full_width = 64;
    beauty.full_height = 48;
    beauty.attribute("oiio:subimagename", "beauty");
    beauty.attribute("shot", "sh010");
    // The value grows by 0.5 along x and by 1 along y, so swapped axes or shifted rows would
    // change the result. All values are exact in float.
    const Values depth_values = [](int x, int y, int) {
        return 100.0f + static_cast<float>(x) * 0.5f + static_cast<float>(y);
    };
    const Values beauty_values = [](int x, int y, int c) {
        if (c == 4) return 1.0f + static_cast<float>(x) / 8;
        if (c == 5) return static_cast<float>(x * 100 + y);  // exact in float, held as uint32
        return PlateValue(x, y, c);
    };
    Write("passes.exr", {depth, beauty}, {depth_values, beauty_values});
    std::ofstream(dir_ / "display.json") << PathsJson(16, 8);

    // The three ways to reach the same part: left to the program, by name and by index. The empty
    // string leaves --part out, and the program then has to pass over part 0, which has no colour.
    for (const char* part : {"", "beauty", "1"}) {
        SCOPED_TRACE(part);
        std::vector<std::string> args = {"passes.exr", "-o", "out.exr", "--paths", "display.json"};
        if (*part) args.insert(args.end(), {"--part", part});
        const ProgramRun run = Render(args);
        ASSERT_EQ(run.exit_code, 0) << run.err;

        const Image depth_in = Read("passes.exr", 0);
        const Image depth_out = Read("out.exr", 0);
        EXPECT_EQ(depth_out.spec.get_string_attribute("oiio:subimagename"), "depth");
        EXPECT_EQ(depth_out.spec.x, -4);
        EXPECT_EQ(depth_out.spec.y, 3);
        EXPECT_EQ(depth_out.spec.format, TypeDesc::FLOAT);
        // The whole sample vectors are compared for equality, without tolerance, since this part
        // is only carried through.
        EXPECT_EQ(depth_out.values, depth_in.values);

        const Image in = Read("passes.exr", 1);
        const Image out = Read("out.exr", 1);
        EXPECT_EQ(out.spec.get_string_attribute("oiio:subimagename"), "beauty");
        EXPECT_EQ(out.spec.get_string_attribute("shot"), "sh010");
        EXPECT_EQ(out.spec.x, 16);
        EXPECT_EQ(out.spec.full_width, 64);
        // This is an ASSERT because the next check indexes the vector. The library leaves
        // channelformats empty when all channels share one format, so an output flattened to a
        // single type would stop here.
        ASSERT_EQ(out.spec.channelformats.size(), 6u);
        EXPECT_EQ(out.spec.channelformats[static_cast<std::size_t>(out.channel("id"))],
                  TypeDesc::UINT32);
        ExpectSquareMatte(out, out.channel("A"));
        for (const char* extra : {"Z", "id"}) {
            for (int y = 0; y < kSize; ++y) {
                for (int x = 0; x < kSize; ++x) {
                    ASSERT_EQ(out.at(x, y, out.channel(extra)), in.at(x, y, in.channel(extra)))
                        << extra;
                }
            }
        }
    }
    // Parts are counted from 0, so 2 is one past the last. The message has to list what can be
    // chosen, with index and name.
    const ProgramRun wrong = Render({"passes.exr", "-o", "out.exr", "--part", "2"});
    EXPECT_EQ(wrong.exit_code, 2);
    EXPECT_NE(wrong.err.find("passes.exr: no part \"2\" (--part takes a name or an index: 0 "
                             "\"depth\", 1 \"beauty\")"),
              std::string::npos)
        << wrong.err;
}

TEST_F(PlateFiles, ValuesBeyondOneComeBackExactlyWhereTheKeyLeavesThem) {
    // 4.0, 12.0 and -0.2 inside the inside path, where the key leaves the colour as it is.
    const Values values = [](int x, int y, int c) {
        // Row 15 gets one unusual sample per colour channel, each in a pixel of its own: red 4.0
        // at x = 15, green 12.0 at x = 16, blue -0.2 at x = 17. That makes the three values which
        // the note below counts. The other channels of these pixels keep the square's colour.
        if (y == 15 && x == 15 + c && c < 3)
            return std::array<float, 3>{4.0f, 12.0f, -0.2f}[static_cast<std::size_t>(c)];
        return PlateValue(x, y, c);
    };
    Write("bright.exr", ImageSpec(kSize, kSize, 4, TypeDesc::HALF), values);
    const ProgramRun run = Render({"bright.exr", "-o", "out.exr", "--paths", "paths.json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const Image in = Read("bright.exr");
    const Image out = Read("out.exr");
    // 4 and 12 are exact in half, so they can be compared with literals. -0.2 is not, so it is
    // compared with the input as stored.
    EXPECT_EQ(out.at(15, 15, 0), 4.0f);
    EXPECT_EQ(out.at(16, 15, 1), 12.0f);
    EXPECT_EQ(out.at(17, 15, 2), in.at(17, 15, 2));
    // Equality with the input alone would also hold if the input had been stored clamped to 0;
    // this rules that out.
    EXPECT_LT(out.at(17, 15, 2), 0.0f);
    EXPECT_NE(run.err.find("bright.exr: 3 values outside 0 .. 1 (the range of the key's srgb "
                           "encoding) were clamped "
                           "for the key; pixels it leaves alone keep them"),
              std::string::npos)
        << run.err;
    // The log encoding holds 4 and 12; only -0.2 lies beyond it.
    const ProgramRun log =
        Render({"bright.exr", "-o", "out.exr", "--paths", "paths.json", "--key-space", "log"});
    ASSERT_EQ(log.exit_code, 0) << log.err;
    EXPECT_NE(log.err.find("bright.exr: 1 value outside -0.0069 .. 222.86"), std::string::npos)
        << log.err;
    EXPECT_EQ(Read("out.exr").at(16, 15, 1), 12.0f);
}

TEST_F(PlateFiles, SixteenBitSamplesTheKeyLeavesAloneComeBackToTheCode) {
    // Odd codes, which the world's 15-bit scale cannot hold: half of them came back one off.
    const Values values = [](int x, int y, int c) {
        // Setting the lowest bit makes each colour code odd. Red on the square is 220 * 257 =
        // 56540 and becomes 56541; the other plate colours are even multiples of 257 too and move
        // up by one in the same way.
        return c == 3
                   ? 1.0f
                   : static_cast<float>(std::lround(PlateValue(x, y, c) * 65535.0f) | 1) / 65535.0f;
    };
    Write("deep.tif", ImageSpec(kSize, kSize, 4, TypeDesc::UINT16), values);
    const ProgramRun run = Render({"deep.tif", "-o", "out.tif", "--paths", "paths.json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const Image in = Read("deep.tif");
    const Image out = Read("out.tif");
    ExpectSquareMatte(out, 3);
    int differing = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // The loop condition skips pixels off the square, where colour may change. Differences
            // are counted and not asserted one by one, so a failure tells how many of the 144 * 4
            // = 576 samples are off.
            for (int c = 0; c < 4 && OnSquare(x, y); ++c)
                differing += out.at(x, y, c) != in.at(x, y, c) ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST_F(PlateFiles, JpegTwoThousandFilesAreWrittenWithTheCodecTheirNameSays) {
    WritePlate("plate.png");
    // A .jp2 file is a JP2 box file, a .j2k file a bare code stream.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"out.jp2", std::string("\0\0\0\x0cjP  ", 8)}, {"out.j2k", "\xff\x4f\xff\x51"}};
    // The first signature starts with NUL bytes, so its length of 8 is given explicitly; built
    // from the literal alone, the string would be empty and match any file.
    for (const auto& [name, signature] : cases) {
        const ProgramRun run = Render({"plate.png", "-o", name, "--paths", "paths.json"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        // Only as many bytes as the signature has are compared. The pixels are then read back as
        // well, because a right signature says nothing about the image behind it.
        EXPECT_EQ(ReadText(Path(name)).substr(0, signature.size()), signature) << name;
        ExpectSquareMatte(Read(name), 3);
    }
}

// Runs the program with dir_/disk a small tmpfs of its own, in a mount namespace of its own:
// as root a plain one (a chroot, as CI's fresh root is, may create no user namespace, and its
// root is no mount point whose propagation unshare could make private), else with a user
// namespace, so that no root is needed. script runs there after the mount; the program is
// "$KEY" and its module "$MODULE".
void RunOnSmallDisk(const fs::path& dir, const std::string& mount_options,
                    const std::string& script) {
    fs::create_directories(dir / "disk");
    // A marker left by an earlier call in the same test would make the fallback below look
    // unnecessary, so it is removed before each run.
    fs::remove(dir / "started");
    // The marker is made before the mount, so its presence means that unshare worked and the shell
    // began. The second attempt is made only without it: a script that started and failed is not
    // run twice. Status 90 sets a failed mount apart from a failure in the script.
    const std::string inner = "touch started\nmount -t tmpfs -o " + mount_options +
                              " halvex-test \"$DISK\" || exit 90\n" + script;
    std::ofstream(dir / "disk.sh") << inner;
    const std::string unshare =
        ::geteuid() == 0 ? "unshare --mount" : "unshare --map-root-user --mount";
    // The cd comes first, so disk.sh, the marker and disk.log are all found in the test's folder.
    // The paths stand in single quotes and therefore must not contain one. The redirection covers
    // both attempts, so the log printed on failure holds the messages of each.
    const std::string command = "cd '" + dir.string() + "' && export DISK='" +
                                (dir / "disk").string() + "' KEY='" + HALVEX_KEY_PROGRAM +
                                "' MODULE='" + HALVEX_MODULE_PATH + "' && { " + unshare +
                                " sh disk.sh || { [ ! -e started ] && " + unshare +
                                " --propagation unchanged sh disk.sh; }; } > disk.log 2>&1";
    // system() returns a wait status, not an exit code, hence the two macros. The exit code is
    // that of the script's last command, so a script has to save the program's own code in a file.
    // The tmpfs vanishes with its namespace, so anything to be checked afterwards must also be
    // copied out of it before the script ends.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "could not run halvex-key on a small file system of its own (" << unshare
        << ", then mount -t tmpfs; exit status " << status << "):\n"
        << ReadText(dir / "disk.log");
}

TEST_F(PlateFiles, AFullDiskFailsTheWriteAndLeavesTheFileThatWasThere) {
    // A noise plate at full opacity, so that the output does not compress into the space left.
    const Values noise = [](int x, int y, int c) {
        // Mixes the sample's running index into a pseudo-random byte. Unsigned overflow wraps by
        // definition, so the noise is the same on each run. The raw image takes 256 * 256 * 3 =
        // 196608 bytes, three times the 65536 of the disk.
        uint32_t h = static_cast<uint32_t>((y * 256 + x) * 3 + c) * 2654435761u;
        h ^= h >> 15;
        h *= 2246822519u;
        h ^= h >> 13;
        return c == 3 ? 1.0f : static_cast<float>(h & 255u) / 255.0f;
    };
    Write("noise.png", ImageSpec(256, 256, 3, TypeDesc::UINT8), noise);
    for (const char* name : {"out.png", "out.exr", "out.tif"}) {
        SCOPED_TRACE(name);
        const std::string script =
            std::string("printf old > \"$DISK/") + name +
            "\"\n\"$KEY\" --module \"$MODULE\" render noise.png -o \"$DISK/" + name +
            "\" --set 'Blend with Original=100%' --quiet 2> err.txt\necho $? > status.txt\n"
            "ls -A \"$DISK\" > listing.txt\ncat \"$DISK/" +
            name + "\" > kept.txt\n";
        // A failed ASSERT inside the helper would otherwise return only from the helper, and the
        // checks below would read the status and listing files left by the previous format.
        ASSERT_NO_FATAL_FAILURE(RunOnSmallDisk(dir_, "size=64k", script));
        // echo ends the line, hence the newline in the expected text.
        EXPECT_EQ(ReadText(Path("status.txt")), "3\n");
        EXPECT_NE(ReadText(Path("err.txt"))
                      .find(std::string("disk/") + name + ": No space left on device"),
                  std::string::npos)
            << ReadText(Path("err.txt"));
        // ls -A also lists names that start with a dot, so a hidden temporary file would show up
        // here.
        EXPECT_EQ(ReadText(Path("listing.txt")), std::string(name) + "\n")
            << "no temporary file left";
        // Compared inside EXPECT_TRUE so that a failure does not print a whole binary image.
        EXPECT_TRUE(ReadText(Path("kept.txt")) == "old") << "the file that was there is changed";
    }
    // A read-only folder is refused before the render.
    ASSERT_NO_FATAL_FAILURE(RunOnSmallDisk(
        dir_, "ro",
        "\"$KEY\" --module \"$MODULE\" render noise.png -o \"$DISK/out.png\" --quiet 2> err.txt\n"
        "echo $? > status.txt\n"));
    EXPECT_EQ(ReadText(Path("status.txt")), "3\n");
    EXPECT_NE(
        ReadText(Path("err.txt"))
            .find("disk/out.png: cannot write in " + Path("disk") + ": Read-only file system"),
        std::string::npos)
        << ReadText(Path("err.txt"));
}

TEST_F(PlateFiles, OutputsThatCannotBeRightAreRefusedBeforeTheFirstFrameIsRead) {
    WritePlate("plate.png");
    WritePlate("plate.0001.png");
    std::ofstream(dir_ / "corrupt.png") << "not an image";  // read first, it would fail otherwise
    // Frame 4 is left out on purpose: the cases below expect it to be reported as missing. The
    // name pads with a fixed "000", so this works for frames of one digit only.
    for (int frame : {1, 2, 3, 5})
        fs::copy_file(Path("plate.png"), Path("seq.000" + std::to_string(frame) + ".png"));
    // Kept for comparison after each case, since several of them name plate.png as an output.
    const std::string plate_bytes = ReadText(Path("plate.png"));
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string message;
    };
    // Code 2 stands for a command line that cannot be right, code 3 for files and folders that are
    // missing or unusable. "./plate.png" shows that names are compared as files and not as text,
    // and the sequence case that they are compared after the frame number is filled in. With
    // frames 1, 2, 3 and 5 present, a range of 1-6 lacks 4 and 6.
    const Case cases[] = {
        {{"corrupt.png", "-o", "out.jpg"},
         2,
         "out.jpg: the jpeg format cannot hold the key's alpha"},
        {{"corrupt.png", "-o", "out.hdr"},
         2,
         "out.hdr: the hdr format cannot hold the key's alpha"},
        {{"plate.png", "-o", "plate.png"},
         2,
         "plate.png: is also an input; choose another output name"},
        {{"plate.png", "-o", "./plate.png"}, 2, "./plate.png: is also an input"},
        {{"plate.png", "-o", "out.png", "--matte-output", "plate.png"},
         2,
         "plate.png: is also an input"},
        {{"plate.png", "-o", "out.png", "--matte-output", "out.png"},
         2,
         "out.png: the matte would overwrite the image"},
        {{"plate.png", "-o", "paths.json", "--paths", "paths.json"},
         2,
         "paths.json: is also an input"},
        {{"seq.####.png", "-o", "seq.####.png", "--frames", "1-2"},
         2,
         "seq.0001.png: is also an input"},
        {{"corrupt.png", "-o", "missing/out.png"},
         3,
         "missing/out.png: the folder missing does not exist"},
        {{"seq.####.png", "-o", "out.####.png", "--frames", "1-6"},
         3,
         "seq.####.png: frames 4, 6 are missing (of 6)"},
        {{"seq.####.png", "-o", "out.####.png", "--frames", "1-5", "--trimap", "trimap.####.png"},
         3,
         "seq.####.png: frame 4 is missing (of 5); trimap.####.png: frames 1-5 are missing (of 5)"},
        {{"plate.png", "-o", "out.exr", "--compression", "dwax"},
         2,
         "--compression dwax: not a compression of the openexr format"},
        {{"plate.png", "-o", "out.exr", "-d", "uint32"},
         2,
         "-d uint32: expected uint8, uint16, uint10, uint12"},
        {{"plate.png", "-o", "out.null"}, 2, "out.null: the null format writes no file"},
        {{"plate.png", "-o", "out.png", "--key-space", "rec709"},
         2,
         "--key-space rec709: expected stored, srgb, log"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = Render(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.message << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // A message has to speak of the name the user gave, not of a temporary one.
        EXPECT_EQ(run.err.find(".partial-"), std::string::npos) << run.err;
        // The text after << is evaluated only when the check fails, so front() is never called on
        // an empty list.
        EXPECT_TRUE(Files("out").empty()) << c.message << " left " << Files("out").front();
        EXPECT_EQ(ReadText(Path("plate.png")), plate_bytes);
    }
    // Without alpha the matte alone goes to any format.
    const ProgramRun matte =
        Render({"plate.png", "-o", "matte.jpg", "--paths", "paths.json", "--matte"});
    ASSERT_EQ(matte.exit_code, 0) << matte.err;
    // The matte-only file has its values in channel 0. The wide tolerance allows for JPEG's losses
    // at the square's edge.
    ExpectSquareMatte(Read("matte.jpg"), 0, 0.1f);
}

TEST_F(PlateFiles, ATruncatedZipTiffIsRefusedBeforeItsDecoderSeesIt) {
    // 4000 x 50 in two zip strips, cut in half: the library's strip decoder crashed on it.
    ImageSpec wide(4000, 50, 1, TypeDesc::UINT16);
    wide.attribute("compression", "zip");
    // The largest sum is 3999 + 49 = 4048, so dividing by 4050 keeps the ramp below 1.
    Write("wide.tif", wide, [](int x, int y, int) { return static_cast<float>(x + y) / 4050.0f; });
    fs::resize_file(Path("wide.tif"), fs::file_size(Path("wide.tif")) / 2);
    const ProgramRun run = Render({"wide.tif", "-o", "out.png"});
    // The exact exit code matters together with the message: they tell a refusal by the program
    // from a crash inside the decoder.
    EXPECT_EQ(run.exit_code, 3) << run.err;
    EXPECT_NE(run.err.find("wide.tif: damaged file: image directory 0: strip 0 of 2"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(Files("out").empty());
}

TEST_F(PlateFiles, CompressionDepthAndAttributesCarryOverAndColourSpaceTagsStayTrue) {
    ImageSpec dwab(kSize, kSize, 4, TypeDesc::HALF);
    dwab.attribute("compression", "dwab");
    dwab.attribute("shot", "sh010");
    // A rational attribute is a pair of integers, numerator and denominator: 24/1 here. It is read
    // back as a pair too, so a conversion to a plain float on the way would not be found under
    // this type.
    const int fps[2] = {24, 1};
    dwab.attribute("FramesPerSecond", TypeDesc::TypeRational, fps);
    Write("dwab.exr", dwab);
    ProgramRun run = Render({"dwab.exr", "-o", "out.exr", "--paths", "paths.json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    Image out = Read("out.exr");
    EXPECT_EQ(out.spec.get_string_attribute("compression"), "dwab");
    EXPECT_EQ(out.spec.get_string_attribute("shot"), "sh010");
    const OIIO::ParamValue* rate =
        out.spec.find_attribute("FramesPerSecond", TypeDesc::TypeRational);
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(static_cast<const int*>(rate->data())[0], 24);
    EXPECT_EQ(static_cast<const int*>(rate->data())[1], 1);
    // The same input again, now with options that contradict what it carries: the command line has
    // to win over the file's compression and sample type.
    run = Render({"dwab.exr", "-o", "out.exr", "--paths", "paths.json", "--compression", "piz",
                  "-d", "float"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    out = Read("out.exr");
    EXPECT_EQ(out.spec.get_string_attribute("compression"), "piz");
    EXPECT_EQ(out.spec.format, TypeDesc::FLOAT);

    ImageSpec ten(kSize, kSize, 3, TypeDesc::UINT16);
    // The library has no 10-bit sample type. The samples travel as UINT16, and this attribute
    // gives the depth in the file.
    ten.attribute("oiio:BitsPerSample", 10);
    Write("ten.dpx", ten);
    run = Render({"ten.dpx", "-o", "out.dpx", "--paths", "paths.json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(Read("out.dpx").spec.get_int_attribute("oiio:BitsPerSample"), 10);
    // An explicit uint16 has to override the carried depth of 10, although both use the same
    // sample type in memory.
    run = Render({"ten.dpx", "-o", "out.dpx", "--paths", "paths.json", "-d", "uint16"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(Read("out.dpx").spec.get_int_attribute("oiio:BitsPerSample"), 16);

    // An 8-bit JPEG holds sRGB-encoded colour; OpenEXR files are read as linear, so the colour
    // is converted, not merely relabelled.
    WritePlate("plate.jpg");
    run = Render({"plate.jpg", "-o", "out.exr", "--paths", "paths.json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const Image jpeg = Read("plate.jpg");
    out = Read("out.exr");
    EXPECT_EQ(out.spec.get_string_attribute("oiio:ColorSpace"), "Linear");
    // The pixel lies inside the inside path, where the key leaves colour alone. The expected value
    // starts from the decoded JPEG, because its compression has already shifted the plate's
    // colours. A mere relabelling would miss by far more than the tolerance: green 180 / 255 =
    // 0.706 is about 0.456 in linear light.
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(out.at(15, 15, c), LinearFromSrgb(jpeg.at(15, 15, c)), 2e-3) << c;
    }
}

// Every format OpenImageIO writes: the image where the format holds alpha (refused where it
// does not), else the matte alone; read back, the matte is the square's.
TEST_F(PlateFiles, EveryFormatOpenImageIOWritesComesBackAsItWasWritten) {
    WritePlate("plate.png");
    std::istringstream formats(OIIO::get_string_attribute("output_format_list"));
    std::string extensions = OIIO::get_string_attribute("extension_list");
    int written = 0;
    for (std::string format; std::getline(formats, format, ',');) {
        if (format == "null" || format == "term") continue;  // no files
        const std::size_t at = extensions.find(format + ":");
        ASSERT_NE(at, std::string::npos) << format;
        // The list reads like "jpeg:jpg,jpe;png:png". Starting behind the format's colon and
        // stopping at the next comma or semicolon gives the first extension, "jpg" here. For the
        // last format no separator may follow; the length is then larger than the rest, and substr
        // stops at the end.
        const std::size_t start = at + format.size() + 1;
        const std::string extension =
            extensions.substr(start, extensions.find_first_of(",;", start) - start);
        SCOPED_TRACE(format + " (." + extension + ")");
        const std::string name = "out." + extension;
        // Lossy formats: a matte's edge may ring.
        const bool lossy = format == "jpeg" || format == "heif" || format == "webp";
        ProgramRun run = Render({"plate.png", "-o", name, "--paths", "paths.json"});
        int alpha = 3;
        // A refusal is accepted only for the one reason given. The same name is then tried with
        // the matte alone, which sits in channel 0 instead of 3.
        if (run.exit_code == 2) {
            EXPECT_NE(run.err.find("cannot hold the key's alpha"), std::string::npos) << run.err;
            run = Render({"plate.png", "-o", name, "--paths", "paths.json", "--matte"});
            alpha = 0;
        }
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const Image out = Read(name);
        // ExpectSquareMatte checks the width only, so the height is checked before its loops index
        // the rows.
        ASSERT_EQ(out.spec.height, kSize);
        ExpectSquareMatte(out, alpha, lossy ? 0.15f : 1.0f / 255);
        if (alpha == 3 && !lossy) {
            for (int c = 0; c < 3; ++c) {
                // OpenEXR output is converted to linear light, so it cannot match the stored plate
                // colour closely: green 0.706 comes back as about 0.456. The bound of 0.5 lets
                // that pass and catches only gross errors.
                EXPECT_NEAR(out.at(15, 15, c), kForeground[c],
                            format == "openexr" || format == "hdr" ? 0.5f : 1.0f / 255)
                    << c;
            }
        }
        ++written;
    }
    // The list of formats comes from the installed library. A build with few of them, or a list
    // that was not split properly, would otherwise let the loop pass after testing next to
    // nothing.
    EXPECT_GE(written, 15);
}

TEST_F(PlateFiles, TheMatteCanBeWrittenBesideTheImageAsAOrY) {
    WritePlate("plate.png");
    ProgramRun run = Render({"plate.png", "-o", "out.png", "--paths", "paths.json",
                             "--matte-output", "matte.exr", "--matte-channel", "A"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ExpectSquareMatte(Read("out.png"), 3);
    Image matte = Read("matte.exr");
    EXPECT_EQ(matte.spec.channelnames, std::vector<std::string>{"A"});
    ExpectSquareMatte(matte, 0);
    // Writes to the same two names again, so finding Y below also shows that the earlier matte
    // with channel A was replaced.
    run = Render(
        {"plate.png", "-o", "out.png", "--paths", "paths.json", "--matte-output", "matte.exr"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(Read("matte.exr").spec.channelnames, std::vector<std::string>{"Y"});
}

}  // namespace
}  // namespace halvex::cli
