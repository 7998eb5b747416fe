/*
 * Feeds image bytes to a checker that compares what TIFF, OpenEXR and BMP headers claim with what
 * the bytes hold, before a real reader sees them. Sound files come from OpenImageIO; damaged ones
 * are those files cut or patched, or headers built by hand. Most cases run in memory, where an
 * empty string means that nothing was found. A few go through a file on disk, where the same
 * finding arrives as a CliError that starts with the path, and where the size limits are applied
 * too.
 */
#include "halvex/cli/image_structure.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "halvex/cli/cli_error.h"

namespace halvex::cli {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::string FaultOf(const Bytes& bytes) {
    return FindStructureFault(MemoryBytes(bytes.data(), bytes.size()));
}

// Writes the lowest byte first, as OpenEXR stores its integers, whatever the machine's own order:
// 99 becomes 99, 0, 0, 0.
void Put32(Bytes& bytes, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutText(Bytes& bytes, const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
}

// An OpenEXR header of the given attributes (name, type, value bytes), single part.
Bytes ExrHeader(const std::vector<std::tuple<std::string, std::string, Bytes>>& attributes) {
    Bytes bytes = {0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0};
    for (const auto& [name, type, value] : attributes) {
        PutText(bytes, name);
        PutText(bytes, type);
        Put32(bytes, static_cast<uint32_t>(value.size()));
        bytes.insert(bytes.end(), value.begin(), value.end());
    }
    // Attributes follow one another without a count, so an empty name, a single zero byte, ends
    // the header.
    bytes.push_back(0);
    return bytes;
}

class ImageStructure : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("halvex_image_structure_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A file as OpenImageIO writes it, its bytes.
    Bytes Written(const std::string& name, int width, int height, OIIO::TypeDesc type,
                  const std::function<void(OIIO::ImageSpec&)>& shape = {}) {
        const std::string path = (dir_ / name).string();
        OIIO::ImageSpec spec(width, height, 3, type);
        if (shape) shape(spec);
        std::vector<float> values(static_cast<std::size_t>(width) *
                                  static_cast<std::size_t>(height) * 3);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<float>(i % 97) / 97.0f;
        auto out = OIIO::ImageOutput::create(path);
        // The chain stops at the first step that fails. close has to come before the file is read
        // back below, because parts of it may be written only then.
        EXPECT_TRUE(out && out->open(path, spec) &&
                    out->write_image(OIIO::TypeDesc::FLOAT, values.data()) && out->close());
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
};

// Covers strips and tiles, classic and big TIFF, OpenEXR lines and tiles, and BMP. The sizes leave
// partial pieces at the edges: 100 x 70 in tiles of 32 takes 4 x 3 tiles, and 300 lines in DWAB
// chunks of 256 take two. A checker that counted only whole pieces would go wrong here.
TEST_F(ImageStructure, SoundFilesPass) {
    using OIIO::TypeDesc;
    EXPECT_EQ(FaultOf(Written("strips.tif", 4000, 50, TypeDesc::UINT16,
                              [](OIIO::ImageSpec& s) { s.attribute("compression", "zip"); })),
              "");
    EXPECT_EQ(FaultOf(Written("tiles.tif", 100, 70, TypeDesc::UINT8,
                              [](OIIO::ImageSpec& s) { s.tile_width = s.tile_height = 32; })),
              "");
    EXPECT_EQ(FaultOf(Written("big.tif", 40, 30, TypeDesc::FLOAT,
                              [](OIIO::ImageSpec& s) { s.attribute("tiff:bigtiff", 1); })),
              "");
    EXPECT_EQ(FaultOf(Written("lines.exr", 64, 300, TypeDesc::HALF,
                              [](OIIO::ImageSpec& s) { s.attribute("compression", "dwab"); })),
              "");
    EXPECT_EQ(FaultOf(Written("tiles.exr", 100, 70, TypeDesc::HALF,
                              [](OIIO::ImageSpec& s) { s.tile_width = s.tile_height = 32; })),
              "");
    EXPECT_EQ(FaultOf(Written("plain.bmp", 9, 3, TypeDesc::UINT8)), "");
    // No finding does not mean that the bytes are an image. Unknown formats pass, and it is left
    // to the reader to refuse them.
    EXPECT_EQ(FaultOf({'n', 'o', 't', ' ', 'a', 'n', 'y'}), "") << "other files are not looked at";
}

TEST_F(ImageStructure, FilesThatClaimMoreThanTheyHoldAreRefused) {
    using OIIO::TypeDesc;
    // The zip-compressed 16-bit TIFF cut in half whose strip decoder crashed.
    Bytes strips = Written("strips.tif", 4000, 50, TypeDesc::UINT16,
                           [](OIIO::ImageSpec& s) { s.attribute("compression", "zip"); });
    strips.resize(strips.size() / 2);
    Bytes tiles = Written("tiles.tif", 100, 70, TypeDesc::UINT8,
                          [](OIIO::ImageSpec& s) { s.tile_width = s.tile_height = 32; });
    // The cut takes tile data but leaves the directory readable. Which tile is hit first depends
    // on the file's layout, so the expected text below stops after the word tile.
    tiles.resize(tiles.size() - 200);
    // 40 bytes whose comments attribute claims 1.8 GB, which OpenEXR would allocate.
    Bytes comments = {0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0};
    PutText(comments, "comments");
    PutText(comments, "string");
    Put32(comments, 1800000000u);
    // The names, type and size take 28 bytes, so 12 are left for a value that claims 1800000000.
    comments.resize(40, 'x');
    Bytes window;
    Put32(window, 0);
    Put32(window, 0);
    Put32(window, 99);
    // The window's bounds are inclusive, so rows 0 to 1073741824 make 1073741825. Uncompressed
    // files keep one row per chunk, and each chunk has an 8-byte offset, about 8 GB in a file of
    // 75 bytes.
    Put32(window, 1u << 30);
    const Bytes tall =
        ExrHeader({{"dataWindow", "box2i", window}, {"compression", "compression", {0}}});
    // A TIFF whose only directory names itself as the next.
    Bytes loop = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0, 1, 3,
                  0,   1,   0,  0, 0, 1, 0, 0, 0, 8, 0, 0, 0};
    // The file ends right after the entry count of 65535. At 12 bytes an entry the directory would
    // need 786420 bytes.
    Bytes many = {'I', 'I', 42, 0, 8, 0, 0, 0, 0xff, 0xff};
    // A 24-bit BMP that says its pixels are RLE8 runs: OpenImageIO's reader crashed on it.
    Bytes runs = Written("runs.bmp", 9, 3, TypeDesc::UINT8);
    // Byte 30 is the lowest byte of the BMP header's compression field, where 1 means RLE8. The
    // pixels stay 24-bit as written, so the two fields contradict each other.
    runs[30] = 1;

    struct Case {
        const char* what;
        Bytes bytes;
        const char* fault;
    };
    const Case cases[] = {
        {"cut strips", strips, "image directory 0: strip 0 of 2"},
        {"cut tiles", tiles, "image directory 0: tile "},
        {"huge attribute", comments,
         "attribute \"comments\" claims 1800000000 bytes, more than the file holds (40 bytes)"},
        {"tall window", tall,
         "its image claims 1073741825 chunks, whose offsets alone are more than the file holds (75 "
         "bytes)"},
        {"directory loop", loop, "its image directories form a loop"},
        {"too many entries", many, "image directory 0 claims 65535 entries"},
        {"runs of wide pixels", runs, "its pixels are 24-bit, which RLE8 compression cannot hold"},
    };
    for (const Case& c : cases) {
        const std::string fault = FaultOf(c.bytes);
        EXPECT_NE(fault.find(c.fault), std::string::npos) << c.what << ": " << fault;
    }

    // Through a file, named in the message; the reader never sees it.
    const std::string path = (dir_ / "cut.tif").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(strips.data()),
               static_cast<std::streamsize>(strips.size()));
    try {
        CheckImageStructure(path, {});
        ADD_FAILURE() << "the cut file passed";
    } catch (const CliError& error) {
        EXPECT_EQ(error.code(), ExitCode::kImageError);
        // rfind with position 0 can match only at the start, so this tests that the message begins
        // with the path. What follows the strip number is left open.
        EXPECT_EQ(std::string(error.what())
                      .rfind(path + ": damaged file: image directory 0: strip 0 of 2", 0),
                  0u)
            << error.what();
    }
}

TEST_F(ImageStructure, SizesBeyondTheLimitAreRefusedBeforeAReaderAllocatesForThem) {
    // 6383477 x 3 pixels in one zip chunk: OpenEXR would allocate line buffers of ~800 MB.
    Bytes window;
    for (uint32_t v : {0u, 0u, 6383476u, 2u}) Put32(window, v);
    Bytes wide = ExrHeader({{"dataWindow", "box2i", window}, {"compression", "compression", {3}}});
    // Three rows fit in one ZIP chunk of 16, so the offset table is a single 8-byte entry. Without
    // these bytes the header would claim more than the file holds, and the size limit would not be
    // what refuses it.
    wide.resize(wide.size() + 8, 0);
    EXPECT_EQ(FaultOf(wide), "");
    // The structure alone is accepted and its width reported, 0 to 6383476 inclusive. The refusal
    // below comes from comparing that width with the default limits, which only the path-based
    // check is given.
    EXPECT_EQ(CheckStructure(MemoryBytes(wide.data(), wide.size())).width, 6383477);
    const std::string path = (dir_ / "wide.exr").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(wide.data()),
               static_cast<std::streamsize>(wide.size()));
    try {
        CheckImageStructure(path, {});
        ADD_FAILURE() << "the wide file passed";
    } catch (const CliError& error) {
        EXPECT_EQ(std::string(error.what()),
                  path + ": 6383477 x 3 pixels is more than the limit of 65536 pixels a side");
    }
}

}  // namespace
}  // namespace halvex::cli
