// PNG files read and written through libpng alone against the image library itself, on a PNG of
// every kind that another program wrote (png_kinds.py, with zlib alone): the same plates, the
// same trimaps, the same faults, and outputs that are the same files to the last byte.
#include "halvex/cli/png_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/image_files.h"

namespace halvex::cli {
namespace {

namespace fs = std::filesystem;

// What the image library alone reads: headers it turns into more than colour space,
// resolution and plain text, and files only its decoder finds damaged.
const std::set<std::string> kLibraryReads = {
    "offset_pixels",  "exif",        "text_colour_space_odd", "text_colour_space_in_lower_case",
    "text_twice",     "text_xmp",    "text_for_the_writer",   "gamma_beyond_the_writer",
    "damaged_stream", "short_stream"};
// What it alone writes: the ICC profile it carries with attributes of its own.
const std::set<std::string> kLibraryWrites = {"iccp_rgb", "iccp_grey"};

// Reads without newline translation, so that files can be compared byte by byte. A file that
// cannot be opened gives an empty string and no error, so two missing files would compare equal;
// callers have to check existence separately.
std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Shares one folder of generated PNG files among all tests of the suite. Tests also put files of
// their own there, so those names must not collide with the name of a kind.
class PngFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = fs::temp_directory_path() / ("halvex_png_kinds_" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        const std::string command = "/usr/bin/python3 '" HALVEX_SOURCE_DIR
                                    "/tests/cli/png_kinds.py' '" +
                                    folder_.string() + "'";
        // The members are static and outlive a pass of the suite, so a repeated run in the same
        // process would otherwise append each kind a second time.
        kinds_.clear();
        if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
            // The script names each file it made on a line of its own, without the extension.
            // fgets keeps the newline, which is stripped below; a name has to fit into the buffer,
            // or it would be split into two kinds.
            char line[256];
            while (std::fgets(line, sizeof line, pipe) != nullptr) {
                std::string name(line);
                while (!name.empty() && name.back() == '\n') name.pop_back();
                kinds_.push_back(name);
            }
            // pclose waits for the script to end, so the files are complete when the first test
            // starts. If the pipe could not be opened, status_ stays at -1 and SetUp reports that
            // as well.
            status_ = ::pclose(pipe);
        }
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }

    void SetUp() override {
        // Checked before each test and not in the suite's setup: a fatal failure here keeps the
        // test body from running, so a missing interpreter shows as a failure of each test with
        // its reason.
        ASSERT_EQ(status_, 0) << "tests/cli/png_kinds.py could not write the PNG files "
                                 "(/usr/bin/python3 with its zlib module is needed)";
        // The tests loop over the kinds and would pass with nothing done if the list were empty or
        // cut short.
        ASSERT_GT(kinds_.size(), 40u);
    }

    static std::string File(const std::string& kind) {
        return (folder_ / (kind + ".png")).string();
    }

    static inline fs::path folder_;
    static inline std::vector<std::string> kinds_;
    static inline int status_ = -1;
};

// The library's plate is the reference and comes first. Beyond the pixels this compares what later
// steps depend on: windows, part, key space and the count of clamped values.
void ExpectSamePlate(const Plate& library, const Plate& direct) {
    EXPECT_EQ(direct.image.width, library.image.width);
    EXPECT_EQ(direct.image.height, library.image.height);
    EXPECT_EQ(direct.image.depth, library.image.depth);
    EXPECT_EQ(direct.image.file_type, library.image.file_type);
    // Compared inside EXPECT_TRUE so that a mismatch does not print every sample.
    EXPECT_TRUE(direct.image.rgba == library.image.rgba) << "the key's values differ";
    const PlateWindows& a = library.windows;
    const PlateWindows& b = direct.windows;
    // The eight window numbers go into one comparison, so a failure shows both windows together.
    EXPECT_EQ(std::vector({b.x, b.y, b.width, b.height, b.display_x, b.display_y, b.display_width,
                           b.display_height}),
              std::vector({a.x, a.y, a.width, a.height, a.display_x, a.display_y, a.display_width,
                           a.display_height}));
    EXPECT_EQ(direct.part, library.part);
    EXPECT_EQ(direct.part_count, library.part_count);
    EXPECT_EQ(direct.part_name, library.part_name);
    EXPECT_EQ(direct.key_space, library.key_space);
    EXPECT_EQ(direct.clamped_values, library.clamped_values);
    EXPECT_EQ(direct.extra_channels, library.extra_channels);
}

// The key's result for a plate: alpha in a ramp over the range, red changed on a band of
// pixels, and the rest as the plate gave it, so that the writers pass some samples as the
// file's own and make the others from the world's values.
HostImage Keyed(const HostImage& plate, int32_t factor = 1) {
    // Sizes are rounded up, so a partial block at the edge still gets a pixel: a width of 33 at
    // factor 2 gives 17.
    HostImage keyed{(plate.width + factor - 1) / factor,
                    (plate.height + factor - 1) / factor,
                    plate.depth,
                    plate.file_type,
                    {}};
    keyed.rgba.resize(static_cast<std::size_t>(keyed.width) * keyed.height * 4);
    const uint32_t full = plate.full();
    for (int32_t y = 0; y < keyed.height; ++y) {
        for (int32_t x = 0; x < keyed.width; ++x) {
            // Takes the top left pixel of each block. The rounding above keeps this inside the
            // plate: for a width of 33 the last column is 16 * 2 = 32.
            const uint16_t* given = plate.pixel(x * factor, y * factor);
            uint16_t* out = keyed.pixel(x, y);
            for (int c = 0; c < 4; ++c) out[c] = given[c];
            // The modulus full + 1 keeps the result in 0 .. full with both ends possible. If full
            // is 255, pixel (3, 1) gets (291 + 31) % 256 = 66. Pixels on every third diagonal keep
            // the plate's alpha.
            if ((x + y) % 3 != 0) out[3] = static_cast<uint16_t>((x * 97u + y * 31u) % (full + 1));
            // One column in four gets another red, wrapped into the range in the same way; green
            // and blue are never changed.
            if (x % 4 == 1) out[0] = static_cast<uint16_t>((given[0] + full / 3) % (full + 1));
        }
    }
    return keyed;
}

TEST_F(PngFiles, EveryKindReadsAsTheImageLibraryReadsIt) {
    for (const std::string& kind : kinds_) {
        SCOPED_TRACE(kind);
        for (KeySpace space : {KeySpace::kAuto, KeySpace::kSrgb, KeySpace::kLog}) {
            ReadOptions options;
            options.key_space = space;
            const std::optional<Plate> direct = ReadPngPlate(File(kind), {}, options);
            // An empty result means that the file is left to the image library, which is not a
            // fault. The kinds listed have to be left to it under every key space.
            if (kLibraryReads.count(kind) > 0) {
                EXPECT_FALSE(direct) << "read without the image library";
                continue;
            }
            ASSERT_TRUE(direct) << "left to the image library";
            ExpectSamePlate(ReadPlate(File(kind), {}, options), *direct);
        }
    }
}

TEST_F(PngFiles, EveryKindIsWrittenToTheSameBytesAsTheImageLibraryWritesIt) {
    struct Output {
        const char* name;
        WriteWhat what;
        const char* matte_channel;
        int32_t proxy_factor;
    } outputs[] = {
        {"image", WriteWhat::kImage, "Y", 1},           {"matte", WriteWhat::kMatteOnly, "Y", 1},
        {"matte_a", WriteWhat::kMatteOnly, "A", 1},     {"proxy", WriteWhat::kImage, "Y", 2},
        {"proxy_matte", WriteWhat::kMatteOnly, "Y", 3},
    };
    int direct_writes = 0;
    for (const std::string& kind : kinds_) {
        // These kinds give no plate from the direct reader, so there is nothing to hand to the
        // direct writer.
        if (kLibraryReads.count(kind) > 0) continue;
        const Plate library = ReadPlate(File(kind), {});
        const std::optional<Plate> direct = ReadPngPlate(File(kind), {});
        ASSERT_TRUE(direct) << kind;
        for (const Output& output : outputs) {
            SCOPED_TRACE(kind + " " + output.name);
            WriteOptions options;
            options.what = output.what;
            options.matte_channel = output.matte_channel;
            options.proxy_factor = output.proxy_factor;
            // Made once from the library's plate and given to both writers, so a difference
            // between the files can come only from the writing or from what each plate carries
            // along. The proxy factor here must match the one in the options.
            const HostImage keyed = Keyed(library.image, output.proxy_factor);
            const fs::path by_library = folder_ / ("library_" + kind + ".png");
            const fs::path by_libpng = folder_ / ("direct_" + kind + ".png");
            // The same two names serve all five outputs of a kind. Without the removal, a write
            // that did nothing would leave the previous output in place to be compared.
            fs::remove(by_library);
            fs::remove(by_libpng);
            std::string library_fault, direct_fault;
            // A grey profile does not describe the key's colours: it is left out, and said so.
            const bool grey_profile_left = kind == "iccp_grey" && output.what == WriteWhat::kImage;
            try {
                const std::vector<std::string> notes =
                    WritePlate(by_library.string(), library, keyed, options);
                ASSERT_EQ(notes.size(), grey_profile_left ? 1u : 0u);
                if (grey_profile_left) {
                    EXPECT_NE(notes[0].find("grey colour profile"), std::string::npos);
                }
            } catch (const CliError& error) {
                library_fault = error.what();
            }
            try {
                if (kLibraryWrites.count(kind) > 0) {
                    EXPECT_FALSE(WritesPngDirectly(by_libpng.string(), *direct, options));
                    // The image library writes it, from the file as it reads it.
                    const Plate& again = PlateForTheImageLibrary(*direct, &ReadPlate);
                    // A second call must return the very same object, not another copy: the file
                    // is read again once, and the plate keeps the result.
                    EXPECT_EQ(&PlateForTheImageLibrary(*direct, &ReadPlate), &again);
                    WritePlate(by_libpng.string(), again, keyed, options);
                } else {
                    ASSERT_TRUE(WritesPngDirectly(by_libpng.string(), *direct, options));
                    // Staging and committing are separate calls. The commit follows at once,
                    // because the bytes are compared under the final name below.
                    StagePngPlate(by_libpng.string(), *direct, keyed, options).Commit();
                    ++direct_writes;
                }
            } catch (const CliError& error) {
                direct_fault = error.what();
            }
            // Every kind is written, a matte of a plate with a colour profile too.
            EXPECT_EQ(library_fault, "");
            EXPECT_EQ(direct_fault, "");
            EXPECT_TRUE(Bytes(by_libpng) == Bytes(by_library)) << "the files differ";
            // Bytes() gives an empty string for a missing file, so this is what keeps two absent
            // outputs from passing as equal.
            EXPECT_EQ(fs::exists(by_library), library_fault.empty());
        }
    }
    // Each kind gives five outputs, so more than 200 direct writes means that at least 41 kinds
    // took the direct way. If the choice slid back to the image library, the comparisons above
    // would still hold, and this count would show it.
    EXPECT_GT(direct_writes, 200);
}

TEST_F(PngFiles, OptionsOnlyTheImageLibraryTakesAreLeftToIt) {
    const Plate plate = *ReadPngPlate(File("rgba8"), {});
    WriteOptions plain;
    EXPECT_TRUE(WritesPngDirectly("out.png", plate, plain));
    // The extension is compared without regard to case.
    EXPECT_TRUE(WritesPngDirectly("OUT.PNG", plate, plain));
    EXPECT_FALSE(WritesPngDirectly("out.tif", plate, plain));
    WriteOptions compressed;
    compressed.compression = "rle";
    WriteOptions typed;
    typed.data_type = "uint16";
    // Each option is set on its own, so that either one is enough to turn the direct writer down,
    // whatever the plate.
    for (const WriteOptions& options : {compressed, typed}) {
        EXPECT_FALSE(PngTakesOptions("out.png", options));
        EXPECT_FALSE(WritesPngDirectly("out.png", plate, options));
    }
    // The pixels are the same as before, so the answer depends on which reader made the plate and
    // not only on the name and the options.
    EXPECT_FALSE(WritesPngDirectly("out.png", ReadPlate(File("rgba8"), {}), plain))
        << "a plate the image library read";
    // Asking for a part hands the file to the image library, even for index 0, the only part a PNG
    // has.
    ReadOptions part;
    part.part = "0";
    EXPECT_FALSE(ReadPngPlate(File("rgba8"), {}, part));
    // A PNG by its bytes but not by its name, and a name without the bytes.
    fs::copy_file(File("rgba8"), folder_ / "rgba8.tif", fs::copy_options::overwrite_existing);
    EXPECT_FALSE(ReadPngPlate((folder_ / "rgba8.tif").string(), {}));
    // Both the name and the leading bytes have to say PNG. In each of these cases, as for a
    // missing file, the direct reader declines with an empty result and does not throw, which
    // leaves any fault for the image library to report.
    std::ofstream(folder_ / "not.png") << "GIF89a";
    EXPECT_FALSE(ReadPngPlate((folder_ / "not.png").string(), {}));
    EXPECT_FALSE(ReadPngPlate((folder_ / "missing.png").string(), {}));
}

TEST_F(PngFiles, TrimapsReadAsTheImageLibraryReadsThem) {
    for (const std::string& kind : kinds_) {
        // Only the two kinds with damaged pixel data are left out. The others in kLibraryReads
        // differ in header data that a trimap does not keep, so the direct reader has to take them
        // here although it declines them as plates.
        if (kind == "damaged_stream" || kind == "short_stream") continue;
        SCOPED_TRACE(kind);
        for (const TrimapLevels levels : {TrimapLevels{}, TrimapLevels{5.0, 250.0}}) {
            // If a reader throws, its image stays empty. When both fault, the comparisons of size
            // and classes below therefore still hold, and the fault texts decide.
            std::string library_fault, direct_fault;
            TrimapImage library, direct;
            try {
                library = ReadTrimapFile(File(kind), {}, levels);
            } catch (const CliError& error) {
                library_fault = error.what();
            }
            try {
                const std::optional<TrimapImage> read = ReadPngTrimap(File(kind), {}, levels);
                ASSERT_TRUE(read) << "left to the image library";
                direct = *read;
            } catch (const CliError& error) {
                direct_fault = error.what();
            }
            // Colour trimaps of noise disagree between their channels: the same words say so.
            EXPECT_EQ(direct_fault, library_fault);
            EXPECT_EQ(direct.width, library.width);
            EXPECT_EQ(direct.height, library.height);
            EXPECT_TRUE(direct.classes == library.classes);
        }
    }
}

TEST_F(PngFiles, FaultsAreToldInTheImageLibrarysWords) {
    const std::string sound = Bytes(File("rgb8"));
    // Finds the type field of the first pixel chunk, 4 bytes long, with the compressed data right
    // behind it. Offset 10 is thus the seventh byte of the data.
    const std::size_t pixels = sound.find("IDAT");
    std::string flipped = sound;
    // Changes bits of one byte and keeps the length, so the headers stay readable and only the
    // data and its checksum disagree.
    flipped[pixels + 10] = static_cast<char>(flipped[pixels + 10] ^ 0x5a);
    std::ofstream(folder_ / "flipped.png", std::ios::binary) << flipped;
    // Ends the file 6 bytes into the pixel data, so the chunk is shorter than its header says.
    std::ofstream(folder_ / "cut.png", std::ios::binary) << sound.substr(0, pixels + 10);
    ImageLimits narrow;
    narrow.max_side = 16;
    ImageLimits few;
    // 0.0001 megapixels are 100 pixels, so even a small image goes over the limit.
    few.max_megapixels = 0.0001;
    struct Case {
        std::string file;
        ImageLimits limits;
    } cases[] = {
        {(folder_ / "flipped.png").string(), {}},
        {(folder_ / "cut.png").string(), {}},
        {File("rgb8"), narrow},
        {File("rgb16"), few},
        {File("interlaced_palette8_trns"), few},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string library_fault = "none", direct_fault = "none";
        try {
            ReadPlate(c.file, c.limits);
        } catch (const CliError& error) {
            library_fault = error.what();
        }
        try {
            // The result is ignored on purpose. If the direct reader declined the file with an
            // empty result, its fault would stay "none" and differ from the library's text below.
            ReadPngPlate(c.file, c.limits);
        } catch (const CliError& error) {
            direct_fault = error.what();
        }
        // Makes sure that the case does fail; otherwise two readers that both accept the file
        // would agree on "none".
        EXPECT_NE(library_fault, "none");
        EXPECT_EQ(direct_fault, library_fault);
        // Both texts are reset, or a trimap reader that did not throw would seem to repeat the
        // plate reader's fault.
        direct_fault = library_fault = "none";
        try {
            ReadPngTrimap(c.file, c.limits, {});
        } catch (const CliError& error) {
            direct_fault = error.what();
        }
        try {
            ReadTrimapFile(c.file, c.limits, {});
        } catch (const CliError& error) {
            library_fault = error.what();
        }
        EXPECT_EQ(direct_fault, library_fault);
    }
}

}  // namespace
}  // namespace halvex::cli
