#include "band_error.h"

#include <OpenImageIO/imagebuf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace halvex::quality {
namespace {

Plane row(std::vector<float> values) {
    Plane plane;
    plane.width = static_cast<int>(values.size());
    plane.height = 1;
    plane.values = std::move(values);
    return plane;
}

// Pixels outside the band carry the largest possible error, so counting them shows at once.
TEST(BandError, CountsOnlyPixelsStrictlyBetweenBackgroundAndForeground) {
    const Plane trimap = row({0.0f, 128 / 255.0f, 1 / 255.0f, 254 / 255.0f, 1.0f});
    const Plane truth = row({0.0f, 0.5f, 1.0f, 0.0f, 1.0f});
    const Plane alpha = row({1.0f, 0.25f, 0.5f, 0.5f, 0.0f});
    const BandError error = band_error(alpha, truth, trimap);
    EXPECT_EQ(error.band_pixels, 3u);
    EXPECT_DOUBLE_EQ(error.sad, 1.25 / 1000);
    EXPECT_DOUBLE_EQ(error.mse, (0.0625 + 0.25 + 0.25) / 3);
}

TEST(BandError, RefusesPlanesOfDifferentSizes) {
    EXPECT_THROW(band_error(row({0, 0}), row({0, 0}), row({0.5f})), std::invalid_argument);
}

template <typename T>
void write_row(const std::filesystem::path& path, int channels, OIIO::TypeDesc type,
               const std::vector<T>& values) {
    OIIO::ImageSpec layout(static_cast<int>(values.size()) / channels, 1, channels, type);
    OIIO::ImageBuf image(layout, const_cast<T*>(values.data()));
    ASSERT_TRUE(image.write(path.string())) << image.geterror();
}

// The files as they come: trimap and ground truth as grey RGB, the matte as one channel at
// 8 or 16 bits. Every value is exact in both depths, so the numbers are the worked ones.
TEST(BandError, ScoresFilesOfEitherMatteDepthAlike) {
    const auto folder = std::filesystem::path(testing::TempDir()) / "band_error_files";
    std::filesystem::create_directories(folder);
    write_row<unsigned char>(folder / "trimap.png", 3, OIIO::TypeDesc::UINT8,
                             {0, 0, 0, 128, 128, 128, 128, 128, 128, 255, 255, 255});
    write_row<unsigned char>(folder / "truth.png", 3, OIIO::TypeDesc::UINT8,
                             {0, 0, 0, 51, 51, 51, 255, 255, 255, 255, 255, 255});
    write_row<unsigned char>(folder / "matte8.png", 1, OIIO::TypeDesc::UINT8, {255, 153, 0, 0});
    write_row<unsigned short>(folder / "matte16.png", 1, OIIO::TypeDesc::UINT16,
                              {65535, 39321, 0, 0});

    const Plane trimap = read_first_channel((folder / "trimap.png").string());
    const Plane truth = read_first_channel((folder / "truth.png").string());
    for (const char* matte : {"matte8.png", "matte16.png"}) {
        SCOPED_TRACE(matte);
        const BandError error =
            band_error(read_first_channel((folder / matte).string()), truth, trimap);
        EXPECT_EQ(error.band_pixels, 2u);
        EXPECT_NEAR(error.sad, (0.4 + 1.0) / 1000, 1e-9);
        EXPECT_NEAR(error.mse, (0.16 + 1.0) / 2, 1e-7);
    }
}

TEST(BandError, NamesTheFileItCannotRead) {
    try {
        read_first_channel("/nonexistent/matte.png");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/matte.png"), std::string::npos);
    }
}

}  // namespace
}  // namespace halvex::quality
