#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <type_traits>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/image_files.h"
#include "halvex/cli/trimap_levels.h"

namespace halvex::cli {
namespace {

namespace fs = std::filesystem;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("halvex_image_files_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Writes raw file values as they are, telling the writer what the alpha holds.
    template <class T>
    void WriteRaw(const std::string& name, int width, int height, int channels, TypeDesc type,
                  const std::vector<T>& values, bool straight_alpha) {
        ImageSpec header(width, height, channels, type);
        if (straight_alpha) header.attribute("oiio:UnassociatedAlpha", 1);
        auto out = OIIO::ImageOutput::create(Path(name));
        ASSERT_TRUE(out && out->open(Path(name), header)) << OIIO::geterror();
        const TypeDesc data_type = std::is_same_v<T, float>      ? TypeDesc::FLOAT
                                   : std::is_same_v<T, uint16_t> ? TypeDesc::UINT16
                                                                 : TypeDesc::UINT8;
        ASSERT_TRUE(out->write_image(data_type, values.data()));
        ASSERT_TRUE(out->close());
    }

    template <class T>
    std::vector<T> ReadRaw(const std::string& name, TypeDesc type, int* channels = nullptr) {
        ImageSpec config;
        config.attribute("oiio:UnassociatedAlpha", 1);
        auto in = OIIO::ImageInput::open(Path(name), &config);
        EXPECT_TRUE(in) << OIIO::geterror();
        if (!in) return {};
        const ImageSpec& header = in->spec();
        if (channels) *channels = header.nchannels;
        std::vector<T> values(static_cast<std::size_t>(header.width * header.height * header.nchannels));
        EXPECT_TRUE(in->read_image(0, 0, 0, header.nchannels, type, values.data()));
        return values;
    }

    CliError ReadError(const std::string& path, const ImageLimits& limits = {}) {
        try {
            ReadImageFile(path, limits);
        } catch (const CliError& error) {
            return error;
        }
        ADD_FAILURE() << path << " was read";
        return CliError(ExitCode::kSuccess, "");
    }

    fs::path dir_;
};

TEST_F(ImageFiles, EightBitPngEntersAsItIsAndRgbGetsFullAlpha) {
    WriteRaw<uint8_t>("rgba.png", 2, 1, 4, TypeDesc::UINT8, {10, 20, 30, 128, 200, 100, 50, 0}, true);
    HostImage image = ReadImageFile(Path("rgba.png"), {});
    EXPECT_EQ(image.depth, runtime::Depth::k8);
    EXPECT_EQ(image.rgba, (std::vector<uint16_t>{10, 20, 30, 128, 200, 100, 50, 0})) << "straight colour unchanged";

    WriteRaw<uint8_t>("rgb.png", 1, 1, 3, TypeDesc::UINT8, {1, 2, 3}, false);
    EXPECT_EQ(ReadImageFile(Path("rgb.png"), {}).rgba, (std::vector<uint16_t>{1, 2, 3, 255}));
    WriteRaw<uint8_t>("grey.png", 1, 1, 1, TypeDesc::UINT8, {77}, false);
    EXPECT_EQ(ReadImageFile(Path("grey.png"), {}).rgba, (std::vector<uint16_t>{77, 77, 77, 255}));

    WriteImageFile(Path("back.png"), image, WriteWhat::kImage);
    EXPECT_EQ(ReadRaw<uint8_t>("back.png", TypeDesc::UINT8), (std::vector<uint8_t>{10, 20, 30, 128, 200, 100, 50, 0}));
}

TEST_F(ImageFiles, SixteenBitFilesMapToTheWorldScaleAndBack) {
    const std::vector<uint16_t> file = {0, 1, 32767, 65535, 65535, 40000, 12345, 65535};
    for (const char* name : {"deep.png", "deep.tif"}) {
        WriteRaw<uint16_t>(name, 2, 1, 4, TypeDesc::UINT16, file, true);
        HostImage image = ReadImageFile(Path(name), {});
        EXPECT_EQ(image.depth, runtime::Depth::k16) << name;
        EXPECT_EQ(image.rgba, (std::vector<uint16_t>{0, 1, 16384, 32768, 32768, 20000, 6173, 32768})) << name;
        WriteImageFile(Path(std::string("back_") + name), image, WriteWhat::kImage);
        // Each world value leaves as (u * 65535 + 16384) / 32768; full alpha keeps the colour
        // exact through the associated TIFF as well.
        EXPECT_EQ(ReadRaw<uint16_t>(std::string("back_") + name, TypeDesc::UINT16),
                  (std::vector<uint16_t>{0, 2, 32768, 65535, 65535, 39999, 12346, 65535}))
            << name;
    }
}

TEST_F(ImageFiles, AssociatedAlphaBecomesStraightAndBackWithinOneLevel) {
    // Colour 0.6 under alpha 0.5, stored associated as 0.3 in EXR and 16-bit TIFF.
    WriteRaw<float>("half.exr", 1, 1, 4, TypeDesc::HALF, {0.3f, 0.15f, 0.0f, 0.5f}, false);
    HostImage exr = ReadImageFile(Path("half.exr"), {});
    EXPECT_EQ(exr.depth, runtime::Depth::k16);
    EXPECT_NEAR(exr.rgba[0], 0.6 * 32768, 8);
    EXPECT_NEAR(exr.rgba[1], 0.3 * 32768, 8);
    EXPECT_EQ(exr.rgba[3], 16384);
    WriteImageFile(Path("back.exr"), exr, WriteWhat::kImage);
    const std::vector<float> back = ReadRaw<float>("back.exr", TypeDesc::FLOAT);
    EXPECT_NEAR(back[0], 0.3f, 1.0f / 2048) << "associated again, within one half-float step";
    EXPECT_NEAR(back[3], 0.5f, 1e-6f);

    WriteRaw<uint16_t>("assoc.tif", 1, 1, 4, TypeDesc::UINT16, {19661, 9830, 0, 32768}, false);
    HostImage tif = ReadImageFile(Path("assoc.tif"), {});
    EXPECT_NEAR(tif.rgba[0], 0.6 * 32768, 2);
    WriteImageFile(Path("back.tif"), tif, WriteWhat::kImage);
    EXPECT_NEAR(ReadRaw<uint16_t>("back.tif", TypeDesc::UINT16)[0], 19661, 2);
}

TEST_F(ImageFiles, TheMatteIsTheAlphaAlone) {
    HostImage image;
    image.width = 2;
    image.height = 1;
    image.depth = runtime::Depth::k16;
    image.file_type = SampleType::kUint16;
    image.rgba = {100, 200, 300, 32767, 5, 5, 5, 16384};
    WriteImageFile(Path("matte.png"), image, WriteWhat::kMatteOnly);
    int channels = 0;
    EXPECT_EQ(ReadRaw<uint16_t>("matte.png", TypeDesc::UINT16, &channels), (std::vector<uint16_t>{65533, 32768}));
    EXPECT_EQ(channels, 1);
}

TEST_F(ImageFiles, BadFilesAreRefusedWithTheirNameAndNoPartialOutput) {
    EXPECT_EQ(std::string(ReadError(Path("missing.png")).what()), Path("missing.png") + ": no such file");

    std::ofstream(Path("corrupt.png")) << "this is not a png";
    EXPECT_EQ(ReadError(Path("corrupt.png")).code(), ExitCode::kImageError);

    WriteRaw<uint8_t>("whole.png", 64, 64, 3, TypeDesc::UINT8, std::vector<uint8_t>(64 * 64 * 3, 9), false);
    fs::copy_file(Path("whole.png"), Path("truncated.png"));
    fs::resize_file(Path("truncated.png"), fs::file_size(Path("whole.png")) / 2);
    const CliError truncated = ReadError(Path("truncated.png"));
    EXPECT_EQ(truncated.code(), ExitCode::kImageError);
    EXPECT_NE(std::string(truncated.what()).find("truncated.png: "), std::string::npos);

    ImageLimits small;
    small.max_side = 32;
    EXPECT_NE(std::string(ReadError(Path("whole.png"), small).what()).find("more than the limit of 32 pixels a side"),
              std::string::npos);
    ImageLimits little_memory;
    little_memory.max_working_bytes = 1000;
    EXPECT_NE(std::string(ReadError(Path("whole.png"), little_memory).what()).find("of working memory"),
              std::string::npos);
    ImageLimits megapixels;
    megapixels.max_megapixels = 0.001;
    EXPECT_NE(std::string(ReadError(Path("whole.png"), megapixels).what()).find("--max-megapixels"), std::string::npos);

    HostImage image = ReadImageFile(Path("whole.png"), {});
    EXPECT_THROW(WriteImageFile(Path("no/such/folder/out.png"), image, WriteWhat::kImage), CliError);
    EXPECT_THROW(CheckImageWritable(Path("out.unknownformat")), CliError);
    for (const auto& entry : fs::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().string().find(".partial-"), std::string::npos) << entry.path();
    }
}

TEST_F(ImageFiles, TrimapsReadTheirFirstChannelIntoThreeClasses) {
    WriteRaw<uint8_t>("trimap.png", 4, 1, 1, TypeDesc::UINT8, {0, 1, 254, 255}, false);
    const TrimapImage trimap = ReadTrimapFile(Path("trimap.png"), {}, {});
    EXPECT_EQ(trimap.classes, (std::vector<uint8_t>{0, 1, 1, 2}));
}

}  // namespace
}  // namespace halvex::cli
