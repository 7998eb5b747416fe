// PNG plates and trimaps through libpng, read as OpenImageIO 2.4's PNG reader reads them: every
// kind expanded to 8 or 16 bits a sample (palettes to RGB, transparency keys to alpha, grey of
// fewer bits scaled up), 16-bit samples in the machine's order, straight alpha, and the header's
// colour space, resolution and text taken as that reader names them.
#include <png.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/png_files.h"
#include "halvex/cli/png_structure.h"
#include "plate_rows.h"
#include "png_source.h"

namespace halvex::cli {
namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool StartsAsPng(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    unsigned char head[8] = {};
    const bool png = std::fread(head, 1, 8, file) == 8 && std::memcmp(head, kSignature, 8) == 0;
    std::fclose(file);
    return png;
}

// One read of a file through libpng. Its errors end the read (the image library then reads the
// file and says what is wrong as it always has); its warnings, as in the image library, are
// not shown.
struct PngRead {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;

    explicit PngRead(const std::string& path) : file(std::fopen(path.c_str(), "rb")) {}
    ~PngRead() {
        if (png != nullptr) png_destroy_read_struct(&png, &info, nullptr);
        if (file != nullptr) std::fclose(file);
    }
    PngRead(const PngRead&) = delete;
    PngRead& operator=(const PngRead&) = delete;
};

void StopOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void IgnoreWarning(png_structp, png_const_charp) {}

// The header, and the expansion to whole samples set up. No C++ object lives in this frame,
// which libpng's errors leave by longjmp.
bool ReadInfo(PngRead& read) {
    if (read.file == nullptr) return false;
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, StopOnError, IgnoreWarning);
    if (read.png == nullptr) return false;
    read.info = png_create_info_struct(read.png);
    if (read.info == nullptr) return false;
    if (setjmp(png_jmpbuf(read.png))) return false;
    png_init_io(read.png, read.file);
    png_read_info(read.png, read.info);
    png_set_expand(read.png);
    if constexpr (std::endian::native == std::endian::little) png_set_swap(read.png);
    png_set_interlace_handling(read.png);
    png_read_update_info(read.png, read.info);
    return true;
}

bool ReadRows(PngRead& read, png_bytep* rows) {
    if (setjmp(png_jmpbuf(read.png))) return false;
    png_read_image(read.png, rows);
    png_read_end(read.png, nullptr);
    return true;
}

// Text keys that the image library reads into something else than an attribute of their own
// name, or whose attribute its PNG writer or ours treat as more than text. A plate with one is
// read by the library.
bool PlainTextKey(std::string_view key) {
    if (key.empty()) return false;
    for (char c : key) {
        if (c < ' ' || c > '~') return false;
    }
    if (StartsWithName(key, "oiio:") || StartsWithName(key, "png:")) return false;
    for (std::string_view taken : {"planarconfig", "compression", "ResolutionUnit", "XResolution",
                                   "YResolution", "PixelAspectRatio", "DateTime", "name",
                                   "ICCProfile", "XML:com.adobe.xmp", "Raw profile type exif"}) {
        if (SameName(key, taken)) return false;
    }
    return true;
}

// The colour space a file the image library wrote names in its own text chunk, in the forms
// its writer gives chunks for alike: sRGB, Linear, or Gamma and a number it takes.
bool NamedColorSpace(std::string_view name) {
    if (SameName(name, "sRGB") || SameName(name, "Linear")) return true;
    if (!StartsWithName(name, "Gamma")) return false;
    const std::string_view number = name.substr(5);
    const std::size_t dot = number.find('.');
    const auto digits = [](std::string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        });
    };
    if (!(dot == std::string_view::npos
              ? digits(number)
              : digits(number.substr(0, dot)) && digits(number.substr(dot + 1)))) {
        return false;
    }
    const float gamma = std::strtof(std::string(number).c_str(), nullptr);
    return gamma >= 0.01f && gamma <= 10.0f;
}

std::string AttributeOfTextKey(const std::string& key) {
    if (SameName(key, "Description")) return "ImageDescription";
    if (SameName(key, "Author")) return "Artist";
    if (SameName(key, "Title")) return "DocumentName";
    return key;
}

// The header as the image library turns it into attributes; false for what only it reads.
bool ReadHeader(png_structp png, png_infop info, PngHeader& header) {
    png_uint_32 exif_bytes = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, info, &exif_bytes, &exif) != 0) return false;
    if (png_get_x_offset_pixels(png, info) != 0 || png_get_y_offset_pixels(png, info) != 0) {
        return false;  // a data window of its own, which the library reads as one
    }

    int intent = 0;
    double file_gamma = 0.0;
    if (png_get_sRGB(png, info, &intent) != 0) {
        header.color_space = "sRGB";
    } else if (png_get_gAMA(png, info, &file_gamma) != 0 && file_gamma > 0.0) {
        // Rounded to hundredths, as the library does: 2.2, not 2.19998.
        float gamma = static_cast<float>(1.0 / file_gamma);
        gamma = std::roundf(static_cast<float>(100.0 * gamma)) / 100.0f;
        // Beyond what the library's writer takes from the name it gives such a gamma.
        if (!(gamma >= 0.01f && gamma <= 10.0f)) return false;
        header.gamma = gamma;
        if (gamma == 1.0f) {
            header.color_space = "linear";
        } else {
            char name[32];
            std::snprintf(name, sizeof name, "Gamma%.2g", static_cast<double>(gamma));
            header.color_space = name;
        }
    } else {
        header.color_space = "sRGB";  // the library takes a PNG that says nothing as sRGB
    }
    header.has_icc_profile = png_get_valid(png, info, PNG_INFO_iCCP) != 0;

    png_textp texts = nullptr;
    const int text_count = png_get_text(png, info, &texts, nullptr);
    bool named_color_space = false;
    for (int i = 0; i < text_count; ++i) {
        const std::string key = texts[i].key != nullptr ? texts[i].key : "";
        const std::string text = texts[i].text != nullptr ? texts[i].text : "";
        if (key == "oiio:ColorSpace") {
            // As the library writes it: the colour space attribute itself, in its place.
            if (named_color_space || !NamedColorSpace(text)) return false;
            named_color_space = true;
            header.color_space = text;
            continue;
        }
        if (!PlainTextKey(key)) return false;
        const std::string name = AttributeOfTextKey(key);
        for (const auto& [earlier, earlier_text] : header.texts) {
            if (SameName(earlier, name)) return false;  // the library keeps the last alone
        }
        header.texts.emplace_back(name, text);
    }

    png_uint_32 x_resolution = 0, y_resolution = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x_resolution, &y_resolution, &unit) != 0) {
        header.has_resolution = true;
        float scale = 1.0f;
        if (unit == PNG_RESOLUTION_METER) {
            scale = static_cast<float>(2.54 / 100.0);  // per inch, as most formats give it
            header.resolution_unit = "inch";
        } else {
            header.resolution_unit = "none";
        }
        header.x_resolution = static_cast<float>(x_resolution) * scale;
        header.y_resolution = static_cast<float>(y_resolution) * scale;
    }
    const float aspect = png_get_pixel_aspect_ratio(png, info);
    if (aspect != 0.0f && aspect != 1.0f) header.pixel_aspect = aspect;
    return true;
}

// A file's samples as libpng expands them.
struct Decoded {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    int32_t sample_bytes = 1;
    std::vector<uint8_t> pixels;
};

// Reads the file's pixels into `decoded`, the bytes from `spare` when given. False when the
// image library must read the file.
bool DecodePixels(PngRead& read, SpareBuffers* spare, Decoded& decoded) {
    const std::size_t row_bytes = png_get_rowbytes(read.png, read.info);
    const std::size_t height = static_cast<std::size_t>(decoded.height);
    if (row_bytes != static_cast<std::size_t>(decoded.width) *
                         static_cast<std::size_t>(decoded.channels * decoded.sample_bytes)) {
        return false;
    }
    decoded.pixels = spare != nullptr ? spare->TakeBytes(row_bytes * height)
                                      : std::vector<uint8_t>(row_bytes * height);
    std::vector<png_bytep> rows(height);
    for (std::size_t y = 0; y < height; ++y) rows[y] = decoded.pixels.data() + y * row_bytes;
    return ReadRows(read, rows.data());
}

void SizeOf(const PngRead& read, Decoded& decoded) {
    decoded.width = static_cast<int32_t>(png_get_image_width(read.png, read.info));
    decoded.height = static_cast<int32_t>(png_get_image_height(read.png, read.info));
    decoded.channels = png_get_channels(read.png, read.info);
    decoded.sample_bytes = png_get_bit_depth(read.png, read.info) == 16 ? 2 : 1;
}

// Red, green, blue and alpha of the expanded channels, as the library names them: Y (and A)
// for grey, R, G, B (and A) for colour.
void ChannelsOf(int32_t channels, int channel_of[4]) {
    const bool grey = channels <= 2;
    for (int i = 0; i < 3; ++i) channel_of[i] = grey ? 0 : i;
    channel_of[3] = channels == 2 ? 1 : channels == 4 ? 3 : -1;
}

}  // namespace

bool IsPngName(const std::string& path) {
    const std::string extension = std::filesystem::path(path).extension().string();
    return SameName(extension, ".png");
}

std::optional<Plate> ReadPngPlate(const std::string& path, const ImageLimits& limits,
                                  const ReadOptions& options) {
    if (!IsPngName(path) || !options.part.empty() || !StartsAsPng(path)) return std::nullopt;
    CheckPngStructure(path);
    PngRead read(path);
    if (!ReadInfo(read)) return std::nullopt;
    auto source = std::make_shared<PngSource>();
    if (!ReadHeader(read.png, read.info, source->header)) return std::nullopt;
    Decoded decoded;
    SizeOf(read, decoded);
    if (decoded.channels < 1 || decoded.channels > 4) return std::nullopt;

    const SampleType sample = decoded.sample_bytes == 2 ? SampleType::kUint16 : SampleType::kUint8;
    const KeySpace space =
        options.key_space == KeySpace::kAuto ? DefaultKeySpace(false) : options.key_space;
    source->transfer = TransferOfColorSpace(source->header.color_space);
    source->rule.encoding = KeyEncoding(space, source->transfer);
    source->rule.depth = WorldDepthFor(sample, source->rule.encoding);
    source->rule.associated = false;  // PNG holds straight colour
    const bool deep_world = source->rule.depth == runtime::Depth::k16;
    CheckImageLimits(path, decoded.width, decoded.height, deep_world ? 2 : 1, limits,
                     decoded.channels * decoded.sample_bytes);

    if (!DecodePixels(read, options.buffers, decoded)) {
        if (options.buffers != nullptr) options.buffers->GiveBack(std::move(decoded.pixels));
        return std::nullopt;
    }
    source->path = path;
    source->limits = limits;
    source->read = options;
    source->width = decoded.width;
    source->height = decoded.height;
    source->channels = decoded.channels;
    source->pixels = std::move(decoded.pixels);
    source->spare = options.buffers;
    source->pixel_bytes = static_cast<std::size_t>(decoded.channels * decoded.sample_bytes);
    int channel_of[4];
    ChannelsOf(decoded.channels, channel_of);
    source->layout.type = sample;
    source->layout.pixel_bytes = source->pixel_bytes;
    for (int i = 0; i < 4; ++i)
        source->layout.offset[i] = channel_of[i] < 0 ? -1 : channel_of[i] * decoded.sample_bytes;

    Plate plate;
    plate.windows = {0, 0, decoded.width, decoded.height, 0, 0, decoded.width, decoded.height};
    plate.key_space = source->rule.encoding.space();
    HostImage& image = plate.image;
    image.width = decoded.width;
    image.height = decoded.height;
    image.depth = source->rule.depth;
    image.file_type = sample;
    plate.clamped_values = EnterPlateRows(*source, options, image);
    plate.png = std::move(source);
    return plate;
}

std::optional<TrimapImage> ReadPngTrimap(const std::string& path, const ImageLimits& limits,
                                         const TrimapLevels& levels) {
    if (!IsPngName(path) || !StartsAsPng(path)) return std::nullopt;
    CheckPngStructure(path);
    PngRead read(path);
    if (!ReadInfo(read)) return std::nullopt;
    Decoded decoded;
    SizeOf(read, decoded);
    if (decoded.channels < 1 || decoded.channels > 4) return std::nullopt;
    CheckImageLimits(path, decoded.width, decoded.height, 1, limits);
    if (!DecodePixels(read, nullptr, decoded)) return std::nullopt;

    // Every colour channel as the library converts it to float, so that a colour trimap is
    // taken only where its channels agree.
    const std::size_t pixels =
        static_cast<std::size_t>(decoded.width) * static_cast<std::size_t>(decoded.height);
    const std::size_t planes_count = decoded.channels <= 2 ? 1 : 3;
    const std::size_t step = static_cast<std::size_t>(decoded.channels);
    std::vector<std::vector<float>> planes(planes_count, std::vector<float>(pixels));
    for (std::size_t c = 0; c < planes_count; ++c) {
        float* plane = planes[c].data();
        if (decoded.sample_bytes == 1) {
            const uint8_t* in = decoded.pixels.data() + c;
            for (std::size_t p = 0; p < pixels; ++p, in += step)
                plane[p] = static_cast<float>(*in) * (1.0f / 255.0f);
        } else {
            for (std::size_t p = 0; p < pixels; ++p) {
                uint16_t v;
                std::memcpy(&v, decoded.pixels.data() + (p * step + c) * 2, 2);
                plane[p] = static_cast<float>(v) * (1.0f / 65535.0f);
            }
        }
    }
    return ClassifyTrimap(path, decoded.width, decoded.height, planes, levels);
}

const Plate& PlateForTheImageLibrary(const Plate& plate, PlateReader read_plate) {
    if (!plate.png) return plate;
    const PngSource& png = *plate.png;
    std::lock_guard lock(png.library_mutex);
    if (!png.library_plate) {
        Plate again = read_plate(png.path, png.limits, png.read);
        // Only its file's samples are wanted: the key's values are the plate's own.
        if (png.read.buffers != nullptr) png.read.buffers->GiveBack(std::move(again.image.rgba));
        again.image.rgba = {};
        png.library_plate = std::make_shared<const Plate>(std::move(again));
    }
    return *png.library_plate;
}

}  // namespace halvex::cli
