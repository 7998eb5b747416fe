#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/files_in_progress.h"
#include "halvex/cli/image_files.h"
#include "halvex/cli/pixel_mapping.h"

namespace halvex::cli {
namespace {

using OIIO::ImageOutput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

std::string LastError(const ImageOutput* out) {
    std::string error = out ? out->geterror() : std::string();
    if (error.empty()) error = OIIO::geterror();
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
    return error.empty() ? "the file could not be written" : error;
}

std::unique_ptr<ImageOutput> CreateWriter(const std::string& path) {
    std::unique_ptr<ImageOutput> out = ImageOutput::create(path);
    if (!out) throw ImageError(path + ": " + LastError(nullptr));
    return out;
}

// Formats whose files hold straight colour by convention; every other format is taken to hold
// associated (premultiplied) colour, as OpenImageIO itself assumes.
bool HoldsStraightAlpha(std::string_view format) {
    for (std::string_view name : {"png", "targa", "webp", "bmp", "gif", "ico", "jpeg", "jpeg2000", "pnm"}) {
        if (format == name) return true;
    }
    return false;
}

// Formats that store floating-point pixels, where a 16-bit world leaves as u / 32768 without
// another rounding step.
bool StoresFloat(std::string_view format) { return format == "openexr" || format == "hdr"; }

struct Encoded {
    ImageSpec header;
    TypeDesc data_type;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> words;
    std::vector<float> floats;
    const void* data() const {
        if (data_type == TypeDesc::UINT8) return bytes.data();
        if (data_type == TypeDesc::UINT16) return words.data();
        return floats.data();
    }
};

Encoded Encode(const HostImage& image, WriteWhat what, std::string_view format) {
    const bool matte = what == WriteWhat::kMatteOnly;
    const int channels = matte ? 1 : 4;
    const bool straight = HoldsStraightAlpha(format);
    const bool deep = image.depth == runtime::Depth::k16;
    const bool want_float =
        StoresFloat(format) || (deep && (image.file_type == SampleType::kHalf || image.file_type == SampleType::kFloat) &&
                                format == "tiff");
    const uint32_t full = image.full();
    const std::size_t pixels = image.rgba.size() / 4;

    Encoded encoded;
    TypeDesc file_type = TypeDesc::UINT8;
    if (want_float) {
        encoded.data_type = TypeDesc::FLOAT;
        file_type = image.file_type == SampleType::kFloat ? TypeDesc::FLOAT : TypeDesc::HALF;
        encoded.floats.resize(pixels * static_cast<std::size_t>(channels));
        for (std::size_t p = 0; p < pixels; ++p) {
            const uint16_t* in = image.rgba.data() + p * 4;
            float* out = encoded.floats.data() + p * static_cast<std::size_t>(channels);
            const float a = FloatFromWorld(in[3], full);
            if (matte) {
                out[0] = a;
                continue;
            }
            for (int i = 0; i < 3; ++i) {
                const float c = FloatFromWorld(in[i], full);
                out[i] = straight ? c : AssociatedFloat(c, a);
            }
            out[3] = a;
        }
    } else {
        encoded.data_type = deep ? TypeDesc::UINT16 : TypeDesc::UINT8;
        file_type = encoded.data_type;
        if (deep) {
            encoded.words.resize(pixels * static_cast<std::size_t>(channels));
        } else {
            encoded.bytes.resize(pixels * static_cast<std::size_t>(channels));
        }
        for (std::size_t p = 0; p < pixels; ++p) {
            const uint16_t* in = image.rgba.data() + p * 4;
            uint16_t value[4] = {in[0], in[1], in[2], in[3]};
            if (!straight) {
                for (int i = 0; i < 3; ++i) value[i] = Premultiply(value[i], value[3], full);
            }
            const int first = matte ? 3 : 0;
            for (int i = first; i < 4; ++i) {
                const std::size_t at = p * static_cast<std::size_t>(channels) + static_cast<std::size_t>(i - first);
                if (deep) {
                    encoded.words[at] = File16FromWorld(value[i]);
                } else {
                    encoded.bytes[at] = static_cast<uint8_t>(value[i] > 255 ? 255 : value[i]);
                }
            }
        }
    }

    encoded.header = ImageSpec(image.width, image.height, channels, file_type);
    // An empty time stamp keeps the writers from adding the time of writing, so that the same
    // frame gives the same bytes on any machine at any time (a farm's retries, checksums).
    encoded.header.attribute("DateTime", "");
    if (matte) {
        encoded.header.channelnames = {"Y"};
        encoded.header.alpha_channel = -1;
    } else {
        encoded.header.channelnames = {"R", "G", "B", "A"};
        encoded.header.alpha_channel = 3;
        // Our colour is already in the file's convention: writers must not convert it again.
        if (straight) encoded.header.attribute("oiio:UnassociatedAlpha", 1);
    }
    return encoded;
}

std::string TemporaryNameFor(const std::string& path) {
    return path + ".partial-" + std::to_string(static_cast<long long>(::getpid()));
}

}  // namespace

void CheckImageWritable(const std::string& path) { CreateWriter(path); }

void WriteImageFile(const std::string& path, const HostImage& image, WriteWhat what) {
    std::unique_ptr<ImageOutput> out = CreateWriter(path);
    Encoded encoded = Encode(image, what, out->format_name());
    FileInProgress file(TemporaryNameFor(path));
    bool ok = out->open(file.temporary(), encoded.header);
    ok = ok && out->write_image(encoded.data_type, encoded.data());
    const std::string error = ok ? std::string() : LastError(out.get());
    const bool closed = out->close();
    out.reset();
    if (!ok || !closed) {
        throw ImageError(path + ": " + (ok ? std::string("the file could not be completed") : error));
    }
    file.CommitAs(path);
}

}  // namespace halvex::cli
