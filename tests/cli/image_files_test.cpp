/*
 * Writes small images with known samples through OpenImageIO, reads them as plates and compares
 * the integer RGBA world, then writes plates back and reads the raw file values again. The world
 * holds straight colour, 0 to 255 at 8 bits and 0 to 32768 at 16. The fixture supplies the raw
 * reader and writer, so what the code under test converts is measured against values that did not
 * pass through it. The later tests cover channel names, parts, windows, refused input and output,
 * and trimaps. Each test works in a folder that is made before it and removed after it.
 */
#include "halvex/cli/image_files.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <type_traits>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/trimap_levels.h"

namespace halvex::cli {
namespace {

namespace fs = std::filesystem;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

// The result must match the element type of the buffer handed to OpenImageIO, which sees only a
// bare pointer. A type other than float or uint16_t falls through to UINT8, so a new sample type
// needs its own branch here.
template <class T>
TypeDesc TypeOf() {
    return std::is_same_v<T, float>      ? TypeDesc::FLOAT
           : std::is_same_v<T, uint16_t> ? TypeDesc::UINT16
                                         : TypeDesc::UINT8;
}

// The folder name depends on the process alone, so tests in one process reuse it one after
// another. TearDown empties it, which keeps a file left by one test from being found by the next.
class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("halvex_image_files_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Writes raw file values as they are, telling the writer what the alpha holds; shape may
    // change the header further (names, windows, attributes).
    template <class T>
    void WriteRaw(const std::string& name, int width, int height, int channels, TypeDesc type,
                  const std::vector<T>& values, bool straight_alpha,
                  const std::function<void(ImageSpec&)>& shape = {}) {
        // The values must number width * height * channels, since write_image reads that many from
        // the pointer. They are given as T while type is what the file stores, so floats can fill
        // an 8-bit PNG and OpenImageIO converts them.
        ImageSpec header(width, height, channels, type);
        if (straight_alpha) header.attribute("oiio:UnassociatedAlpha", 1);
        // Runs after the alpha attribute is set and before the file is opened, so it can override
        // whatever the header holds, and the writer sees the result.
        if (shape) shape(header);
        auto out = OIIO::ImageOutput::create(Path(name));
        // A failed ASSERT leaves this helper only; the calling test goes on and then fails on the
        // file it reads.
        ASSERT_TRUE(out && out->open(Path(name), header)) << OIIO::geterror();
        ASSERT_TRUE(out->write_image(TypeOf<T>(), values.data()));
        ASSERT_TRUE(out->close());
    }

    template <class T>
    std::vector<T> ReadRaw(const std::string& name, int* channels = nullptr) {
        ImageSpec config;
        // Without this hint OpenImageIO would multiply straight colour by alpha on reading, and a
        // PNG's samples would no longer be the ones stored. Files with associated alpha still come
        // back associated.
        config.attribute("oiio:UnassociatedAlpha", 1);
        auto in = OIIO::ImageInput::open(Path(name), &config);
        EXPECT_TRUE(in) << OIIO::geterror();
        // ASSERT needs a void function, so the failure is recorded above and an empty vector is
        // returned here. Callers that index the result should check its size first.
        if (!in) return {};
        const ImageSpec& header = in->spec();
        if (channels) *channels = header.nchannels;
        std::vector<T> values(
            static_cast<std::size_t>(header.width * header.height * header.nchannels));
        EXPECT_TRUE(in->read_image(0, 0, 0, header.nchannels, TypeOf<T>(), values.data()));
        return values;
    }

    std::vector<uint8_t> Bytes(const std::string& name) {
        std::ifstream in(Path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    CliError ReadError(const std::string& path, const ImageLimits& limits = {},
                       const ReadOptions& options = {}) {
        try {
            ReadPlate(path, limits, options);
        } catch (const CliError& error) {
            return error;
        }
        ADD_FAILURE() << path << " was read";
        // Reached only when nothing was thrown. The success code and empty text also fail the
        // caller's own checks on the error.
        return CliError(ExitCode::kSuccess, "");
    }

    fs::path dir_;
};

ReadOptions Keyed(KeySpace space) {
    ReadOptions options;
    options.key_space = space;
    return options;
}

TEST_F(ImageFiles, EightBitPngEntersAsItIsAndRgbGetsFullAlpha) {
    WriteRaw<uint8_t>("rgba.png", 2, 1, 4, TypeDesc::UINT8, {10, 20, 30, 128, 200, 100, 50, 0},
                      true);
    HostImage image = ReadImageFile(Path("rgba.png"), {});
    EXPECT_EQ(image.depth, runtime::Depth::k8);
    // The second pixel has alpha 0 and still keeps 200, 100, 50. Passing through associated colour
    // would have turned it black, with nothing left to divide back.
    EXPECT_EQ(image.rgba, (std::vector<uint16_t>{10, 20, 30, 128, 200, 100, 50, 0}))
        << "straight colour unchanged";

    WriteRaw<uint8_t>("rgb.png", 1, 1, 3, TypeDesc::UINT8, {1, 2, 3}, false);
    EXPECT_EQ(ReadImageFile(Path("rgb.png"), {}).rgba, (std::vector<uint16_t>{1, 2, 3, 255}));
    WriteRaw<uint8_t>("grey.png", 1, 1, 1, TypeDesc::UINT8, {77}, false);
    EXPECT_EQ(ReadImageFile(Path("grey.png"), {}).rgba, (std::vector<uint16_t>{77, 77, 77, 255}));

    WriteImageFile(Path("back.png"), image, WriteWhat::kImage);
    EXPECT_EQ(ReadRaw<uint8_t>("back.png"),
              (std::vector<uint8_t>{10, 20, 30, 128, 200, 100, 50, 0}));
}

TEST_F(ImageFiles, SixteenBitFilesMapToTheWorldScaleAndBack) {
    // Reading rounds v * 32768 / 65535 to the nearest level. The world has about half as many
    // levels as the file, so an image without its source cannot return every value: 40000 becomes
    // 20000 and leaves as 39999, while 0 and 65535 return exactly.
    const std::vector<uint16_t> file = {0, 1, 32767, 65535, 65535, 40000, 12345, 65535};
    for (const char* name : {"deep.png", "deep.tif"}) {
        WriteRaw<uint16_t>(name, 2, 1, 4, TypeDesc::UINT16, file, true);
        HostImage image = ReadImageFile(Path(name), {});
        EXPECT_EQ(image.depth, runtime::Depth::k16) << name;
        EXPECT_EQ(image.rgba,
                  (std::vector<uint16_t>{0, 1, 16384, 32768, 32768, 20000, 6173, 32768}))
            << name;
        WriteImageFile(Path(std::string("back_") + name), image, WriteWhat::kImage);
        // An image of no file leaves as (u * 65535 + 16384) / 32768; full alpha keeps the
        // colour exact through the associated TIFF as well.
        EXPECT_EQ(ReadRaw<uint16_t>(std::string("back_") + name),
                  (std::vector<uint16_t>{0, 2, 32768, 65535, 65535, 39999, 12346, 65535}))
            << name;
    }
}

TEST_F(ImageFiles, AssociatedAlphaBecomesStraightAndBackWithinOneLevel) {
    // Colour 0.6 under alpha 0.5, stored associated as 0.3 in EXR and 16-bit TIFF.
    WriteRaw<float>("half.exr", 1, 1, 4, TypeDesc::HALF, {0.3f, 0.15f, 0.0f, 0.5f}, false);
    HostImage exr = ReadPlate(Path("half.exr"), {}, Keyed(KeySpace::kStored)).image;
    EXPECT_EQ(exr.depth, runtime::Depth::k16);
    // Near 0.3 neighbouring half floats lie 1/4096 apart, so the stored value is off by up to
    // 1/8192. Dividing by alpha 0.5 doubles that to 1/4096, which is 8 levels of 32768. Alpha 0.5
    // is exact in half, so it is compared without tolerance.
    EXPECT_NEAR(exr.rgba[0], 0.6 * 32768, 8);
    EXPECT_NEAR(exr.rgba[1], 0.3 * 32768, 8);
    EXPECT_EQ(exr.rgba[3], 16384);
    WriteImageFile(Path("back.exr"), exr, WriteWhat::kImage);
    const std::vector<float> back = ReadRaw<float>("back.exr");
    EXPECT_NEAR(back[0], 0.3f, 1.0f / 2048) << "associated again, within one half-float step";
    EXPECT_NEAR(back[3], 0.5f, 1e-6f);

    // 19661 over 32768 is 0.6, the same colour as in the EXR. The 16-bit file is finer than half
    // floats here, so 2 levels are enough tolerance.
    WriteRaw<uint16_t>("assoc.tif", 1, 1, 4, TypeDesc::UINT16, {19661, 9830, 0, 32768}, false);
    HostImage tif = ReadImageFile(Path("assoc.tif"), {});
    EXPECT_NEAR(tif.rgba[0], 0.6 * 32768, 2);
    WriteImageFile(Path("back.tif"), tif, WriteWhat::kImage);
    EXPECT_NEAR(ReadRaw<uint16_t>("back.tif")[0], 19661, 2);
}

// Three pixels: the first the key leaves alone, the second loses half its alpha, the third
// gets a new red. Whatever the file's depth and alpha convention, every sample the key did not
// change comes back bit for bit, values beyond 0 .. 1 included.
TEST_F(ImageFiles, EverySampleTheKeyLeavesAloneKeepsTheFilesValue) {
    struct Case {
        const char* name;
        TypeDesc type;
        bool straight;
        std::vector<float> values;  // 3 pixels of RGBA as the file holds them
        KeySpace space;
    };
    const std::vector<float> in_range = {0.2f, 0.4f,  0.6f, 1.0f, 0.1f, 0.3f,
                                         0.5f, 0.75f, 0.9f, 0.8f, 0.7f, 1.0f};
    // 4, 12, -0.25, 6.5 and 2 lie outside what the stored and sRGB worlds can hold. They can come
    // back only from the file's own samples that the plate keeps, not from the clamped world.
    const std::vector<float> scene = {4.0f, 12.0f, -0.25f, 1.0f, 0.1f, 0.3f,
                                      6.5f, 0.75f, 2.0f,   0.8f, 0.7f, 1.0f};
    const Case cases[] = {
        {"straight.png", TypeDesc::UINT8, true, in_range, KeySpace::kAuto},
        {"straight16.png", TypeDesc::UINT16, true, in_range, KeySpace::kAuto},
        {"associated16.tif", TypeDesc::UINT16, false, in_range, KeySpace::kAuto},
        {"scene.exr", TypeDesc::HALF, false, scene, KeySpace::kAuto},
        {"scene_log.exr", TypeDesc::HALF, false, scene, KeySpace::kLog},
        {"scene_stored.exr", TypeDesc::FLOAT, false, scene, KeySpace::kStored},
        {"float.tif", TypeDesc::FLOAT, false, scene, KeySpace::kSrgb},
        {"srgb_log.png", TypeDesc::UINT8, true, in_range,
         KeySpace::kLog},  // 8 bits in a 16-bit world
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteRaw<float>(c.name, 3, 1, 4, c.type, c.values, c.straight);
        const Plate plate = ReadPlate(Path(c.name), {}, Keyed(c.space));
        // The edits go into a copy. WritePlate is given the plate with its image as read as well
        // as the edited one, and a sample equal in both must leave with the file's value, so
        // plate.image has to stay untouched.
        HostImage keyed = plate.image;
        WritePlate(Path(std::string("same_") + c.name), plate, keyed, {});
        // Compared exactly, with no tolerance: an untouched image must not be rounded through the
        // world on its way out, even where an 8-bit file was read into a 16-bit world.
        EXPECT_EQ(ReadRaw<float>(std::string("same_") + c.name), ReadRaw<float>(c.name))
            << "nothing keyed";

        const uint32_t full = keyed.full();
        keyed.pixel(1, 0)[3] = static_cast<uint16_t>(keyed.pixel(1, 0)[3] / 2);
        keyed.pixel(2, 0)[0] = static_cast<uint16_t>(full / 4);
        WritePlate(Path(std::string("keyed_") + c.name), plate, keyed, {});
        const std::vector<float> in = ReadRaw<float>(c.name);
        const std::vector<float> out = ReadRaw<float>(std::string("keyed_") + c.name);
        ASSERT_EQ(out.size(), in.size());
        // These are the whole first pixel and the green, blue and alpha of the third. Samples 4 to
        // 7 belong to the pixel whose alpha was halved and are checked below, and sample 8 is the
        // new red.
        for (int i : {0, 1, 2, 3, 9, 10, 11}) EXPECT_EQ(out[i], in[i]) << "sample " << i;
        // The alpha actually written is the base for the expected colour, so its rounding does not
        // count against the colour. In an associated file, red 0.1 under alpha 0.75 becomes 0.1 /
        // 0.75 * 0.375 = 0.05; a straight file keeps 0.1.
        const float half_alpha = out[7];
        EXPECT_NEAR(half_alpha, in[7] / 2, 1.0 / 255);
        for (int i = 4; i < 7; ++i) {
            // The colour was left alone: straight files keep it, associated ones scale it with
            // the new alpha.
            const float expected = c.straight ? in[i] : in[i] / in[7] * half_alpha;
            EXPECT_NEAR(out[i], expected, std::abs(expected) * 1e-3 + 1.0 / 65535)
                << "sample " << i;
        }
        EXPECT_NE(out[8], in[8]) << "the new red is written";
    }
}

TEST_F(ImageFiles, KeySpacesEncodeColourButNeverAlpha) {
    // Linear half values, exact in half: 0.25, 1, 4 and 12, -0.25, 0.5 under alpha 1 and 0.5.
    WriteRaw<float>("linear.exr", 2, 1, 4, TypeDesc::HALF,
                    {0.25f, 1.0f, 4.0f, 1.0f, 6.0f, -0.125f, 0.25f, 0.5f}, false);
    struct Case {
        KeySpace space;
        std::vector<uint16_t> world;
        uint64_t clamped;
    };
    // The second pixel is divided by its alpha 0.5 before the curve, giving 12, -0.25 and 0.5.
    // Stored and sRGB clamp 4, 12 and -0.25, hence 3; the log curve has room for 4 and 12 and
    // clamps only the negative. Alpha 0.5 is 16384 in all three.
    const Case cases[] = {
        {KeySpace::kStored, {8192, 32768, 32768, 32768, 32768, 0, 16384, 16384}, 3},
        {KeySpace::kSrgb, {17600, 32768, 32768, 32768, 32768, 0, 24096, 16384}, 3},
        {KeySpace::kLog, {14439, 18180, 21920, 32768, 24885, 0, 16309, 16384}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KeySpaceName(c.space));
        const Plate plate = ReadPlate(Path("linear.exr"), {}, Keyed(c.space));
        EXPECT_EQ(plate.image.rgba, c.world);
        EXPECT_EQ(plate.clamped_values, c.clamped);
        EXPECT_EQ(plate.key_space, c.space);
        // A changed value leaves through the same curve: the log world's 16384 is linear 0.5.
        HostImage keyed = plate.image;
        keyed.pixel(0, 0)[0] = 16384;
        WritePlate(Path("back.exr"), plate, keyed, {});
        const double expected = c.space == KeySpace::kLog    ? LinearFromLog(0.5)
                                : c.space == KeySpace::kSrgb ? LinearFromSrgb(0.5)
                                                             : 0.5;
        // Neighbouring half floats differ by at most 1/1024 of their value, so this allows one
        // step. The pixel's alpha is 1, so the associated value in the file equals the straight
        // colour.
        EXPECT_NEAR(ReadRaw<float>("back.exr")[0], expected, expected / 1024);
    }
    EXPECT_EQ(ReadPlate(Path("linear.exr"), {}).key_space, DefaultKeySpace(true)) << "float files";

    // An 8-bit PNG is tagged sRGB: keyed in srgb it is as stored, in an 8-bit world.
    WriteRaw<uint8_t>("srgb.png", 1, 1, 3, TypeDesc::UINT8, {128, 0, 255}, false);
    // The file's curve and the key space are the same here, so no conversion is needed and 128
    // stays 128. In the log space an 8-bit file is read into a 16-bit world instead.
    const Plate srgb = ReadPlate(Path("srgb.png"), {}, Keyed(KeySpace::kSrgb));
    EXPECT_EQ(srgb.image.depth, runtime::Depth::k8);
    EXPECT_EQ(srgb.image.rgba, (std::vector<uint16_t>{128, 0, 255, 255}));
    EXPECT_EQ(ReadPlate(Path("srgb.png"), {}).key_space, KeySpace::kStored) << "integer files";
}

TEST_F(ImageFiles, ChannelsAreFoundByNameAndTheRestCarried) {
    // A fourth channel is alpha only when it is called so.
    auto named = [](std::vector<std::string> names) {
        // The names are captured by copy because the returned function runs inside WriteRaw, after
        // this lambda's own parameter is gone. A four-channel spec marks its last channel as alpha
        // by default; -1 clears that, so the names alone decide.
        return [names](ImageSpec& header) {
            header.channelnames = names;
            header.alpha_channel = -1;
        };
    };
    WriteRaw<float>("rgbz.exr", 1, 1, 4, TypeDesc::HALF, {0.5f, 0.25f, 0.125f, 5.0f}, false,
                    named({"R", "G", "B", "Z"}));
    const Plate rgbz = ReadPlate(Path("rgbz.exr"), {}, Keyed(KeySpace::kStored));
    // Had Z been taken for alpha, red would be 0.5 / 5 = 0.1 and not 16384, which is 0.5. Alpha is
    // filled in as full, and Z is reported among the extra channels.
    EXPECT_EQ(rgbz.image.rgba, (std::vector<uint16_t>{16384, 8192, 4096, 32768}))
        << "no alpha, colour as it is";
    EXPECT_EQ(rgbz.extra_channels, (std::vector<std::string>{"Z"}));

    WriteRaw<float>("alpha_first.exr", 1, 1, 4, TypeDesc::FLOAT, {0.5f, 0.5f, 0.25f, 0.125f}, false,
                    named({"alpha", "R", "G", "B"}));
    // The first sample is alpha 0.5, so the colour is divided by it: 0.5, 0.25 and 0.125 become 1,
    // 0.5 and 0.25. The name matches in lower case, and the world is in RGBA order whatever the
    // file's order.
    EXPECT_EQ(ReadPlate(Path("alpha_first.exr"), {}, Keyed(KeySpace::kStored)).image.rgba,
              (std::vector<uint16_t>{32768, 16384, 8192, 16384}));

    WriteRaw<uint8_t>("grey_alpha.png", 1, 1, 2, TypeDesc::UINT8, {90, 200}, true);
    EXPECT_EQ(ReadImageFile(Path("grey_alpha.png"), {}).rgba,
              (std::vector<uint16_t>{90, 90, 90, 200}));
}

TEST_F(ImageFiles, ThePartKeyedIsTheFirstWithColourOrTheOneNamed) {
    ImageSpec depth(2, 1, 1, TypeDesc::FLOAT);
    depth.channelnames = {"Z"};
    depth.attribute("oiio:subimagename", "depth");
    ImageSpec colour(2, 1, 4, TypeDesc::HALF);
    colour.attribute("oiio:subimagename", "beauty");
    const ImageSpec specs[] = {depth, colour};
    auto out = OIIO::ImageOutput::create(Path("parts.exr"));
    // OpenEXR needs the headers of all parts before any pixels, so both specs are given at once.
    // The later open with AppendSubimage moves on to the second part, and the pixels must follow
    // in the order of the specs.
    ASSERT_TRUE(out->open(Path("parts.exr"), 2, specs));
    const float z[] = {3.0f, 4.0f};
    const float rgba[] = {0.5f, 0.5f, 0.5f, 1.0f, 0.25f, 0.25f, 0.25f, 1.0f};
    ASSERT_TRUE(out->write_image(TypeDesc::FLOAT, z));
    ASSERT_TRUE(out->open(Path("parts.exr"), colour, OIIO::ImageOutput::AppendSubimage));
    ASSERT_TRUE(out->write_image(TypeDesc::FLOAT, rgba));
    ASSERT_TRUE(out->close());

    const Plate plate = ReadPlate(Path("parts.exr"), {}, Keyed(KeySpace::kStored));
    // Part 0 holds only Z, so without a choice the reader goes on to the first part with colour.
    // Naming a part, by name or by index, overrides this and lets the depth part be read.
    EXPECT_EQ(plate.part, 1);
    EXPECT_EQ(plate.part_count, 2);
    EXPECT_EQ(plate.part_name, "beauty");
    EXPECT_EQ(plate.image.rgba[0], 16384);
    ReadOptions by_name = Keyed(KeySpace::kStored);
    by_name.part = "depth";
    EXPECT_EQ(ReadPlate(Path("parts.exr"), {}, by_name).part, 0);
    ReadOptions by_index = Keyed(KeySpace::kStored);
    by_index.part = "0";
    EXPECT_EQ(ReadPlate(Path("parts.exr"), {}, by_index).image.rgba[0], 32768)
        << "depth 3 seen as grey, clamped";
    ReadOptions wrong;
    // It matches neither a name nor an index of the two parts. The message lists what could have
    // been given, so its text depends on the names and order written above.
    wrong.part = "2";
    const CliError error = ReadError(Path("parts.exr"), {}, wrong);
    EXPECT_EQ(error.code(), ExitCode::kBadInput);
    EXPECT_NE(
        std::string(error.what())
            .find("no part \"2\" (--part takes a name or an index: 0 \"depth\", 1 \"beauty\")"),
        std::string::npos)
        << error.what();
}

TEST_F(ImageFiles, TheDataAndDisplayWindowsAreReadAndWrittenBack) {
    WriteRaw<float>("crop.exr", 3, 2, 4, TypeDesc::HALF, std::vector<float>(24, 0.5f), false,
                    [](ImageSpec& h) {
                        h.x = 360;
                        h.y = 140;
                        h.full_width = 1920;
                        h.full_height = 1080;
                    });
    const Plate plate = ReadPlate(Path("crop.exr"), {});
    EXPECT_EQ(plate.windows.x, 360);
    EXPECT_EQ(plate.windows.y, 140);
    EXPECT_EQ(plate.windows.width, 3);
    EXPECT_EQ(plate.windows.display_width, 1920);
    EXPECT_FALSE(plate.windows.data_is_display());
    // The returned strings are notes on what the format could not keep. EXR holds both windows and
    // gives none; PNG still gets written, with a single note telling which window was lost.
    EXPECT_TRUE(WritePlate(Path("back.exr"), plate, plate.image, {}).empty());
    auto in = OIIO::ImageInput::open(Path("back.exr"));
    ASSERT_TRUE(in);
    EXPECT_EQ(in->spec().x, 360);
    EXPECT_EQ(in->spec().y, 140);
    EXPECT_EQ(in->spec().full_width, 1920);
    EXPECT_EQ(in->spec().full_height, 1080);
    const std::vector<std::string> notes = WritePlate(Path("back.png"), plate, plate.image, {});
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find(
                  "holds no data window; the 3 x 2 at 360, 140 of the 1920 x 1080 display window"),
              std::string::npos)
        << notes[0];
}

TEST_F(ImageFiles, BadFilesAreRefusedWithTheirNameAndNoPartialOutput) {
    EXPECT_EQ(std::string(ReadError(Path("missing.png")).what()),
              Path("missing.png") + ": no such file");

    std::ofstream(Path("corrupt.png")) << "this is not a png";
    EXPECT_EQ(ReadError(Path("corrupt.png")).code(), ExitCode::kImageError);

    WriteRaw<uint8_t>("whole.png", 64, 64, 3, TypeDesc::UINT8, std::vector<uint8_t>(64 * 64 * 3, 9),
                      false);
    fs::copy_file(Path("whole.png"), Path("truncated.png"));
    // Half the file leaves the PNG header whole, so the size can be read and the error comes later
    // than for the corrupt file, which is not a PNG at all. Both end as kImageError.
    fs::resize_file(Path("truncated.png"), fs::file_size(Path("whole.png")) / 2);
    const CliError truncated = ReadError(Path("truncated.png"));
    EXPECT_EQ(truncated.code(), ExitCode::kImageError);
    EXPECT_NE(std::string(truncated.what()).find("truncated.png: "), std::string::npos);

    // Each limit is tightened alone with the others at their defaults, so the message shows which
    // check refused the file. The image has 64 x 64 = 4096 pixels: over 32 a side, and over 0.001
    // megapixels, which is 1000 pixels.
    ImageLimits small;
    small.max_side = 32;
    EXPECT_NE(std::string(ReadError(Path("whole.png"), small).what())
                  .find("more than the limit of 32 pixels a side"),
              std::string::npos);
    ImageLimits little_memory;
    little_memory.max_working_bytes = 1000;
    EXPECT_NE(
        std::string(ReadError(Path("whole.png"), little_memory).what()).find("of working memory"),
        std::string::npos);
    ImageLimits megapixels;
    megapixels.max_megapixels = 0.001;
    EXPECT_NE(std::string(ReadError(Path("whole.png"), megapixels).what()).find("--max-megapixels"),
              std::string::npos);

    HostImage image = ReadImageFile(Path("whole.png"), {});
    try {
        WriteImageFile(Path("no/such/folder/out.png"), image, WriteWhat::kImage);
        ADD_FAILURE() << "written into a missing folder";
    } catch (const CliError& error) {
        EXPECT_EQ(std::string(error.what()), Path("no/such/folder/out.png") + ": the folder " +
                                                 Path("no/such/folder") + " does not exist");
    }
    EXPECT_THROW(CheckImageWritable(Path("out.unknownformat")), CliError);
    // Comes last so that it covers the refused write above as well. Output under way carries
    // .partial- in its name, and none may remain in the folder.
    for (const auto& entry : fs::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().string().find(".partial-"), std::string::npos) << entry.path();
    }
}

TEST_F(ImageFiles, OutputsThatCannotWorkAreRefusedBeforeAnyPixels) {
    struct Case {
        const char* name;
        WriteOptions options;
        ExitCode code;
        const char* message;
    };
    WriteOptions matte;
    matte.what = WriteWhat::kMatteOnly;
    WriteOptions bad_type;
    bad_type.data_type = "int7";
    WriteOptions bad_compression;
    bad_compression.compression = "dwax";
    WriteOptions tiff_compression;
    tiff_compression.compression = "lzw";
    // An accepted case has kSuccess and an empty text. An empty text is found in any message, so
    // for those rows the code comparison alone decides. JPEG passes once only the matte is
    // written, as that needs no alpha channel beside the colour.
    const Case cases[] = {
        {"out.jpg", {}, ExitCode::kBadInput, "the jpeg format cannot hold the key's alpha"},
        {"out.hdr", {}, ExitCode::kBadInput, "the hdr format cannot hold the key's alpha"},
        {"out.jpg", matte, ExitCode::kSuccess, ""},
        {"out.exr", bad_type, ExitCode::kBadInput,
         "-d int7: expected uint8, uint16, uint10, uint12, half or float"},
        {"out.exr", bad_compression, ExitCode::kBadInput,
         "--compression dwax: not a compression of the openexr format"},
        {"out.tif", tiff_compression, ExitCode::kSuccess, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExitCode code = ExitCode::kSuccess;
        std::string message;
        try {
            CheckImageWritable(Path(c.name), c.options);
        } catch (const CliError& error) {
            code = error.code();
            message = error.what();
        }
        EXPECT_EQ(code, c.code);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST_F(ImageFiles, TrimapsReadTheirFirstChannelIntoThreeClasses) {
    WriteRaw<uint8_t>("trimap.png", 4, 1, 1, TypeDesc::UINT8, {0, 1, 254, 255}, false);
    const TrimapImage trimap = ReadTrimapFile(Path("trimap.png"), {}, {});
    // Only the two ends are definite: 0 gives class 0 and 255 gives class 2. A single level
    // inwards, 1 or 254, already falls into the middle class 1.
    EXPECT_EQ(trimap.classes, (std::vector<uint8_t>{0, 1, 1, 2}));
}

}  // namespace
}  // namespace halvex::cli
