// PNG outputs through libpng, written as the image files write them through OpenImageIO 2.4's
// PNG writer, so that the file is the same to the last byte: the same header from the plate's
// attributes (the oFFs chunk always, the colour space's chunks, pHYs, the text as tEXt in the
// attributes' order, the colour space's name among it), zlib level 6 with the default strategy,
// libpng's adaptive row filters, and the samples of the image files' own row functions.
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/files_in_flight.h"
#include "halvex/cli/png_files.h"
#include "png_source.h"

namespace halvex::cli {
namespace {

// Where libpng's bytes go: the temporary file, every write checked, as the image files' checked
// file does it for their writers.
struct PngWrite {
    int fd = -1;
    std::string failure;  // the first, as the system put it
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string library_error;

    ~PngWrite() {
        if (png != nullptr) png_destroy_write_struct(&png, &info);
    }
};

void WriteBytes(png_structp png, png_bytep data, png_size_t length) {
    auto& write = *static_cast<PngWrite*>(png_get_io_ptr(png));
    if (!write.failure.empty()) return;  // the file is lost anyway
    std::size_t done = 0;
    while (done < length) {
        const ssize_t put = ::write(write.fd, data + done, length - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            write.failure = put < 0 ? std::strerror(errno) : "the file system took no more bytes";
            return;
        }
        done += static_cast<std::size_t>(put);
    }
}

void FlushBytes(png_structp) {}

void StopOnError(png_structp png, png_const_charp message) {
    auto& write = *static_cast<PngWrite*>(png_get_error_ptr(png));
    if (write.library_error.empty()) write.library_error = message != nullptr ? message : "";
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// The chunks before the pixels, as the image library's writer makes them from the attributes.
struct PngPlan {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bits = 8;
    int colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
    std::string color_space;  // empty: none written (a matte)
    float gamma = 1.0f;       // the library's oiio:Gamma, 1 when it has none
    bool has_resolution = false;
    png_uint_32 x_pixels = 0;
    png_uint_32 y_pixels = 0;
    int resolution_unit = PNG_RESOLUTION_UNKNOWN;
    std::vector<std::pair<std::string, std::string>> texts;  // key and text
};

// pHYs from ResolutionUnit, XResolution, YResolution and PixelAspectRatio, in the writer's
// single precision.
void PlanResolution(const PngHeader& header, PngPlan& plan) {
    float x = header.x_resolution;
    float y = header.y_resolution;
    const float aspect = header.pixel_aspect;
    if (!(x != 0.0f || y != 0.0f || aspect != 0.0f || !header.resolution_unit.empty())) return;
    int unit = PNG_RESOLUTION_UNKNOWN;
    float scale = 1.0f;
    const std::string& name = header.resolution_unit;
    if (SameName(name, "meter") || SameName(name, "m")) {
        unit = PNG_RESOLUTION_METER;
    } else if (SameName(name, "cm")) {
        unit = PNG_RESOLUTION_METER;
        scale = 100.0f;
    } else if (SameName(name, "inch") || SameName(name, "in")) {
        unit = PNG_RESOLUTION_METER;
        scale = static_cast<float>(100.0 / 2.54);
    }
    if (aspect != 0.0f) {
        // A pixel aspect ratio gives the vertical resolution from the horizontal one.
        if (x != 0.0f)
            y = 0.0f;
        else
            x = 0.0f;
    }
    const float ratio = aspect != 0.0f ? aspect : 1.0f;
    if (x == 0.0f && y == 0.0f) {
        x = 100.0f;
        y = x * ratio;
    } else if (x == 0.0f) {
        x = y / ratio;
    } else if (y == 0.0f) {
        y = x * ratio;
    }
    plan.has_resolution = true;
    plan.x_pixels = static_cast<png_uint_32>(x * scale);
    plan.y_pixels = static_cast<png_uint_32>(y * scale);
    plan.resolution_unit = unit;
}

// The text chunk of an attribute, as the writer names it.
std::string TextKeyOf(const std::string& attribute) {
    if (SameName(attribute, "Artist")) return "Author";
    if (SameName(attribute, "DocumentName")) return "Title";
    if (SameName(attribute, "ImageDescription")) return "Description";
    return attribute;
}

PngPlan PlanOf(const PngSource& source, const HostImage& keyed, bool matte) {
    PngPlan plan;
    plan.width = static_cast<png_uint_32>(keyed.width);
    plan.height = static_cast<png_uint_32>(keyed.height);
    plan.bits = keyed.file_type == SampleType::kUint16 ? 16 : 8;
    plan.colour_type = matte ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB_ALPHA;
    const PngHeader& header = source.header;
    // A matte carries no colour space; the image carries the file's, and its name as text.
    if (!matte) {
        plan.color_space = header.color_space;
        plan.texts.emplace_back("oiio:ColorSpace", header.color_space);
    }
    if (header.gamma != 0.0f) plan.gamma = header.gamma;
    if (header.has_resolution || header.pixel_aspect != 0.0f) PlanResolution(header, plan);
    for (const auto& [attribute, text] : header.texts)
        plan.texts.emplace_back(TextKeyOf(attribute), text);
    return plan;
}

// Everything up to the first row. No C++ object lives in this frame, which libpng's errors
// leave by longjmp.
bool WriteHeader(PngWrite& write, const PngPlan& plan, png_text* texts, int text_count) {
    write.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &write, StopOnError, IgnoreWarning);
    if (write.png == nullptr) return false;
    write.info = png_create_info_struct(write.png);
    if (write.info == nullptr) return false;
    if (setjmp(png_jmpbuf(write.png))) return false;
    png_set_write_fn(write.png, &write, WriteBytes, FlushBytes);
    png_set_compression_level(write.png, 6);
    png_set_compression_strategy(write.png, Z_DEFAULT_STRATEGY);
    png_set_filter(write.png, 0, PNG_NO_FILTERS);  // libpng's choice: adaptive for 8 bits up
    png_set_option(write.png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
    png_set_IHDR(write.png, write.info, plan.width, plan.height, plan.bits, plan.colour_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_oFFs(write.png, write.info, 0, 0, PNG_OFFSET_PIXEL);
    const std::string_view space = plan.color_space;
    if (SameName(space, "Linear")) {
        png_set_gAMA(write.png, write.info, 1.0);
    } else if (StartsWithName(space, "Gamma")) {
        float gamma = plan.gamma;
        const float named = std::strtof(plan.color_space.c_str() + 5, nullptr);
        if (named >= 0.01f && named <= 10.0f) gamma = named;
        png_set_gAMA(write.png, write.info, static_cast<double>(1.0f / gamma));
    } else if (SameName(space, "sRGB")) {
        png_set_sRGB_gAMA_and_cHRM(write.png, write.info, PNG_sRGB_INTENT_ABSOLUTE);
    }
    if (plan.has_resolution) {
        png_set_pHYs(write.png, write.info, plan.x_pixels, plan.y_pixels, plan.resolution_unit);
    }
    if (text_count > 0) png_set_text(write.png, write.info, texts, text_count);
    png_write_info(write.png, write.info);
    return true;
}

bool WriteRows(PngWrite& write, const uint8_t* samples, std::size_t row_bytes, png_uint_32 rows) {
    if (setjmp(png_jmpbuf(write.png))) return false;
    for (png_uint_32 y = 0; y < rows; ++y)
        png_write_row(write.png, samples + static_cast<std::size_t>(y) * row_bytes);
    png_write_end(write.png, write.info);
    return true;
}

}  // namespace

bool PngTakesOptions(const std::string& path, const WriteOptions& options) {
    return IsPngName(path) && options.compression.empty() && options.data_type.empty();
}

bool WritesPngDirectly(const std::string& path, const Plate& plate, const WriteOptions& options) {
    return plate.png != nullptr && !plate.png->header.has_icc_profile &&
           PngTakesOptions(path, options);
}

StagedImage StagePngPlate(const std::string& path, const Plate& plate, const HostImage& keyed,
                          const WriteOptions& options) {
    const PngSource& source = *plate.png;
    const bool matte = options.what == WriteWhat::kMatteOnly;
    // A proxy's pixels are the key's alone; otherwise every sample the key left as the file
    // gave it is written as the file's own.
    const bool proxy =
        options.proxy_factor > 1 || keyed.width != source.width || keyed.height != source.height;
    const PngPlan plan = PlanOf(source, keyed, matte);

    LeaveRule rule;
    rule.source = source.rule;
    rule.associated = false;
    rule.from = rule.to = source.transfer;
    if (proxy) {
        rule.source.associated = false;
        rule.source.depth = keyed.depth;
    }
    const std::size_t sample_bytes = plan.bits == 16 ? 2 : 1;
    SampleLayout out_layout;
    out_layout.type = plan.bits == 16 ? SampleType::kUint16 : SampleType::kUint8;
    out_layout.pixel_bytes = (matte ? 1 : 4) * sample_bytes;
    for (int i = 0; i < 4; ++i) {
        if (!matte || i == 3)
            out_layout.offset[i] = matte ? 0 : static_cast<int32_t>(i * sample_bytes);
    }
    const std::size_t row_bytes = static_cast<std::size_t>(keyed.width) * out_layout.pixel_bytes;
    const std::size_t size = row_bytes * static_cast<std::size_t>(keyed.height);
    std::vector<uint8_t> samples =
        options.buffers != nullptr ? options.buffers->TakeBytes(size) : std::vector<uint8_t>(size);
    const GivenBackAtExit given_back(samples, options.buffers);
    options.rows.ForEachRow(keyed.height, keyed.width, [&](int32_t y) {
        uint8_t* out = samples.data() + static_cast<std::size_t>(y) * row_bytes;
        LeaveFileRow(proxy ? nullptr : source.Row(y), proxy ? SampleLayout{} : source.layout, rule,
                     keyed.pixel(0, y), keyed.width, out, out_layout);
        if (sample_bytes == 2 && std::endian::native == std::endian::little) {
            for (std::size_t i = 0; i < row_bytes; i += 2) std::swap(out[i], out[i + 1]);
        }
    });

    StagedImage staged;
    staged.file = std::make_unique<FileInFlight>(path);
    PngWrite write;
    write.fd = staged.file->fd();
    std::vector<png_text> texts(plan.texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        texts[i] = {};
        texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
        texts[i].key = const_cast<char*>(plan.texts[i].first.c_str());
        texts[i].text = const_cast<char*>(plan.texts[i].second.c_str());
    }
    const bool written = WriteHeader(write, plan, texts.data(), static_cast<int>(texts.size())) &&
                         WriteRows(write, samples.data(), row_bytes, plan.height);
    std::string failure = write.failure;
    if (failure.empty() && !written) {
        failure = "PNG write error: " + (write.library_error.empty()
                                             ? std::string("the file could not be written")
                                             : write.library_error);
    }
    if (!failure.empty()) throw ImageError(path + ": " + failure);
    staged.file->Flush();
    return staged;
}

}  // namespace halvex::cli
