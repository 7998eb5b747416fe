// Image files through halvex-key's input layer, from a small file held in memory-backed
// storage: every reader either refuses with an image error or hands back an image of the size
// it reported, within the limits it was given, with every value on the world's scale.
#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "halvex/cli/cli_error.h"
#include "halvex/cli/image_files.h"
#include "halvex/cli/image_limits.h"
#include "halvex/cli/png_files.h"
#include "halvex/cli/trimap_levels.h"

namespace {

namespace fs = std::filesystem;
using halvex::cli::CliError;
using halvex::cli::ExitCode;

// The formats whose readers differ most in channel counts, sample types and alpha conventions.
constexpr std::array<const char*, 8> kExtensions = {"png", "tif", "exr", "ppm",
                                                    "pgm", "bmp", "tga", "hdr"};

// Small, so that a header that claims a large image is refused before any pixels are read.
halvex::cli::ImageLimits FuzzLimits() {
    halvex::cli::ImageLimits limits;
    limits.max_side = 256;
    limits.max_working_bytes = uint64_t{8} << 20;
    return limits;
}

// One folder per process, in memory where the system offers it, removed at exit.
const fs::path& ScratchFolder() {
    static const fs::path folder = [] {
        const fs::path base =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path made = base / ("halvex-image-fuzz-" + std::to_string(getpid()));
        fs::create_directories(made);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(ScratchFolder(), ignored);
        });
        return made;
    }();
    return folder;
}

std::string WriteInput(const uint8_t* data, std::size_t size, const char* extension) {
    const std::string path = (ScratchFolder() / (std::string("input.") + extension)).string();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    HALVEX_FUZZ_CHECK(file != nullptr, "cannot write the scratch file");
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
    return path;
}

void CheckImage(const std::string& path, const halvex::cli::ImageLimits& limits) {
    halvex::cli::HostImage image;
    try {
        image = halvex::cli::ReadImageFile(path, limits);
    } catch (const CliError& refused) {
        HALVEX_FUZZ_CHECK(refused.code() == ExitCode::kImageError,
                          "an image refused with another exit code");
        return;
    } catch (const std::bad_alloc&) {
        return;  // halvex-key reports it as out of memory
    }
    const bool deep = image.depth == halvex::runtime::Depth::k16;
    HALVEX_FUZZ_CHECK(image.width >= 0 && image.height >= 0 && image.width <= limits.max_side &&
                          image.height <= limits.max_side,
                      "an image beyond the side limit was read");
    HALVEX_FUZZ_CHECK(halvex::cli::WorkingBytes(image.width, image.height, deep ? 2 : 1) <=
                          limits.max_working_bytes,
                      "an image beyond the memory limit was read");
    HALVEX_FUZZ_CHECK(image.rgba.size() == static_cast<std::size_t>(image.width) * image.height * 4,
                      "an image whose pixels are not its size");
    HALVEX_FUZZ_CHECK(deep == (image.file_type != halvex::cli::SampleType::kUint8),
                      "an 8-bit file in a 16-bit world or the reverse");
    for (const uint16_t value : image.rgba) {
        HALVEX_FUZZ_CHECK(value <= image.full(), "a value above the world's full scale");
    }
}

void CheckTrimap(const std::string& path, const halvex::cli::ImageLimits& limits) {
    halvex::cli::TrimapImage trimap;
    try {
        trimap = halvex::cli::ReadTrimapFile(path, limits, halvex::cli::TrimapLevels{});
    } catch (const CliError& refused) {
        // A colour trimap whose channels disagree is read well but is no trimap: bad input.
        HALVEX_FUZZ_CHECK(
            refused.code() == ExitCode::kImageError || refused.code() == ExitCode::kBadInput,
            "a trimap refused with another exit code");
        return;
    } catch (const std::bad_alloc&) {
        return;
    }
    HALVEX_FUZZ_CHECK(trimap.width <= limits.max_side && trimap.height <= limits.max_side,
                      "a trimap beyond the side limit was read");
    HALVEX_FUZZ_CHECK(
        trimap.classes.size() == static_cast<std::size_t>(trimap.width) * trimap.height,
        "a trimap whose classes are not its size");
    for (const uint8_t c : trimap.classes)
        HALVEX_FUZZ_CHECK(c <= 2, "a trimap class other than 0, 1, 2");
}

// What a read gave: its values, or the words of its fault.
template <class Read>
std::string Outcome(const Read& read) {
    try {
        return read();
    } catch (const CliError& refused) {
        return std::string("fault: ") + refused.what();
    } catch (const std::bad_alloc&) {
        return "out of memory";
    }
}

std::string Describe(const halvex::cli::Plate& plate) {
    std::string text = std::to_string(plate.image.width) + "x" +
                       std::to_string(plate.image.height) + " " +
                       std::to_string(plate.clamped_values) + " " +
                       std::to_string(static_cast<int>(plate.image.depth)) + ":";
    for (const uint16_t v : plate.image.rgba) text += std::to_string(v) + ",";
    return text;
}

// A PNG read without the image library is read as the library reads it, and a fault found
// first is told in its words; what it leaves to the library it leaves whole.
void CheckPngAgainstTheLibrary(const std::string& path, const halvex::cli::ImageLimits& limits) {
    bool direct = false;
    const std::string without = Outcome([&] {
        const std::optional<halvex::cli::Plate> plate = halvex::cli::ReadPngPlate(path, limits);
        direct = plate.has_value();
        return plate ? Describe(*plate) : std::string();
    });
    if (!direct && without.rfind("fault: ", 0) != 0) return;  // left to the library
    const std::string with =
        Outcome([&] { return Describe(halvex::cli::ReadPlate(path, limits)); });
    HALVEX_FUZZ_CHECK(with == without, "a PNG read otherwise than the image library reads it");

    bool direct_trimap = false;
    const auto classes = [](const halvex::cli::TrimapImage& trimap) {
        return std::to_string(trimap.width) + "x" + std::to_string(trimap.height) + ":" +
               std::string(trimap.classes.begin(), trimap.classes.end());
    };
    const std::string trimap_without = Outcome([&] {
        const std::optional<halvex::cli::TrimapImage> trimap =
            halvex::cli::ReadPngTrimap(path, limits, halvex::cli::TrimapLevels{});
        direct_trimap = trimap.has_value();
        return trimap ? classes(*trimap) : std::string();
    });
    if (!direct_trimap && trimap_without.rfind("fault: ", 0) != 0) return;
    const std::string trimap_with = Outcome([&] {
        return classes(halvex::cli::ReadTrimapFile(path, limits, halvex::cli::TrimapLevels{}));
    });
    HALVEX_FUZZ_CHECK(trimap_with == trimap_without,
                      "a PNG trimap read otherwise than the image library reads it");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // One thread: the same work for every input, and no pool threads in the way of the fuzzer.
    OIIO::attribute("threads", 1);
    // Only the reader that the extension names: byte 0 already picks every format we fuzz, and a
    // failed open would otherwise try some thirty other readers on data not meant for them,
    // which spends the time on those libraries rather than on our input layer.
    OIIO::attribute("try_all_readers", 0);
    return 0;
}

// Byte 0 picks the file name's extension and whether the file is read as an image or as a
// trimap; the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const char* extension = kExtensions[data[0] % kExtensions.size()];
    const bool as_trimap = (data[0] / kExtensions.size()) % 2 == 1;
    const std::string path = WriteInput(data + 1, size - 1, extension);
    const halvex::cli::ImageLimits limits = FuzzLimits();
    if (extension == std::string("png")) CheckPngAgainstTheLibrary(path, limits);
    if (as_trimap) {
        CheckTrimap(path, limits);
    } else {
        CheckImage(path, limits);
    }
    return 0;
}
