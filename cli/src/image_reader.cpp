#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <memory>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/image_files.h"
#include "halvex/cli/library_message.h"
#include "halvex/cli/pixel_mapping.h"
#include "halvex/cli/png_structure.h"
#include "halvex/cli/trimap_levels.h"

namespace halvex::cli {
namespace {

using OIIO::ImageInput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

// Which of the file's channels hold red, green, blue and alpha (-1: absent).
struct ChannelLayout {
    int colour[3] = {-1, -1, -1};
    int alpha = -1;
};

ChannelLayout LayoutOf(const ImageSpec& header) {
    ChannelLayout layout;
    if (header.alpha_channel >= 0 && header.alpha_channel < header.nchannels) {
        layout.alpha = header.alpha_channel;
    } else if (header.nchannels == 2 || header.nchannels == 4) {
        layout.alpha = header.nchannels - 1;  // grey-alpha and RGBA files that name no alpha
    }
    int found = 0;
    for (int c = 0; c < header.nchannels && found < 3; ++c) {
        if (c != layout.alpha) layout.colour[found++] = c;
    }
    if (found == 1) layout.colour[1] = layout.colour[2] = layout.colour[0];  // grey
    return layout;
}

std::string LastError(const ImageInput* in) {
    std::string error = in ? in->geterror() : OIIO::geterror();
    if (error.empty()) error = OIIO::geterror();
    error = OneLineMessage(error);
    return error.empty() ? "the file could not be read" : error;
}

std::unique_ptr<ImageInput> OpenChecked(const std::string& path, ImageSpec& header) {
    if (!OIIO::Filesystem::exists(path)) throw ImageError(path + ": no such file");
    if (OIIO::Filesystem::is_directory(path)) throw ImageError(path + ": is a folder, not an image");
    CheckPngStructure(path);
    ImageSpec config;
    // Hand us the file's own values; we convert alpha ourselves, once and exactly.
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<ImageInput> in = ImageInput::open(path, &config);
    if (!in) throw ImageError(path + ": " + LastError(nullptr));
    header = in->spec();
    if (header.deep) throw ImageError(path + ": deep images are not supported");
    if (header.depth > 1) throw ImageError(path + ": volume images are not supported");
    if (header.nchannels < 1 || header.nchannels > 1024) {
        throw ImageError(path + ": " + std::to_string(header.nchannels) + " channels is not an image we can key");
    }
    return in;
}

bool IsUint8(const ImageSpec& header) {
    if (header.format != TypeDesc::UINT8) return false;
    return std::all_of(header.channelformats.begin(), header.channelformats.end(),
                       [](TypeDesc t) { return t == TypeDesc::UINT8; });
}

SampleType SampleTypeOf(const ImageSpec& header) {
    if (IsUint8(header)) return SampleType::kUint8;
    if (header.format == TypeDesc::UINT16) return SampleType::kUint16;
    if (header.format == TypeDesc::HALF) return SampleType::kHalf;
    return SampleType::kFloat;
}

// Reads the listed channels of the first subimage into planes of T, one plane per channel,
// with a single read when they are the leading channels in order.
template <class T>
std::vector<std::vector<T>> ReadPlanes(ImageInput& in, const ImageSpec& header, const std::vector<int>& channels,
                                       TypeDesc type, const std::string& path) {
    const std::size_t pixels = static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height);
    std::vector<std::vector<T>> planes(channels.size());
    bool leading = true;
    for (std::size_t i = 0; i < channels.size(); ++i) leading = leading && channels[i] == static_cast<int>(i);
    if (leading) {
        const int count = static_cast<int>(channels.size());
        std::vector<T> interleaved(pixels * channels.size());
        if (!in.read_image(0, 0, 0, count, type, interleaved.data())) {
            throw ImageError(path + ": " + LastError(&in));
        }
        for (std::size_t c = 0; c < channels.size(); ++c) {
            planes[c].resize(pixels);
            for (std::size_t p = 0; p < pixels; ++p) planes[c][p] = interleaved[p * channels.size() + c];
        }
        return planes;
    }
    for (std::size_t c = 0; c < channels.size(); ++c) {
        planes[c].resize(pixels);
        if (!in.read_image(0, 0, channels[c], channels[c] + 1, type, planes[c].data())) {
            throw ImageError(path + ": " + LastError(&in));
        }
    }
    return planes;
}

// The channels to read, without repeats, and where each of red, green, blue, alpha comes from.
struct ReadPlan {
    std::vector<int> channels;
    int plane_of[4] = {-1, -1, -1, -1};
};

ReadPlan PlanOf(const ChannelLayout& layout) {
    ReadPlan plan;
    const int wanted[4] = {layout.colour[0], layout.colour[1], layout.colour[2], layout.alpha};
    for (int i = 0; i < 4; ++i) {
        if (wanted[i] < 0) continue;
        auto at = std::find(plan.channels.begin(), plan.channels.end(), wanted[i]);
        if (at == plan.channels.end()) {
            plan.plane_of[i] = static_cast<int>(plan.channels.size());
            plan.channels.push_back(wanted[i]);
        } else {
            plan.plane_of[i] = static_cast<int>(at - plan.channels.begin());
        }
    }
    return plan;
}

// Integer files: each value mapped to the world's scale, then alpha made straight there.
template <class T>
void FillFromIntegerPlanes(const std::vector<std::vector<T>>& planes, const ReadPlan& plan, bool associated,
                           HostImage& image) {
    const uint32_t full = image.full();
    const bool deep = image.depth == runtime::Depth::k16;
    const std::size_t pixels = image.rgba.size() / 4;
    for (std::size_t p = 0; p < pixels; ++p) {
        uint16_t* out = image.rgba.data() + p * 4;
        for (int i = 0; i < 4; ++i) {
            if (plan.plane_of[i] < 0) {
                out[i] = static_cast<uint16_t>(i == 3 ? full : 0);
                continue;
            }
            const uint16_t v = planes[static_cast<std::size_t>(plan.plane_of[i])][p];
            out[i] = deep ? WorldFromFile16(v) : v;
        }
        if (associated) {
            for (int i = 0; i < 3; ++i) out[i] = Unpremultiply(out[i], out[3], full);
        }
    }
}

}  // namespace

HostImage ReadImageFile(const std::string& path, const ImageLimits& limits) {
    ImageSpec header;
    std::unique_ptr<ImageInput> in = OpenChecked(path, header);
    HostImage image;
    image.file_type = SampleTypeOf(header);
    image.depth = image.file_type == SampleType::kUint8 ? runtime::Depth::k8 : runtime::Depth::k16;
    CheckImageLimits(path, header.width, header.height, image.depth == runtime::Depth::k16 ? 2 : 1, limits);
    image.width = header.width;
    image.height = header.height;

    const ChannelLayout layout = LayoutOf(header);
    const ReadPlan plan = PlanOf(layout);
    // Associated unless the reader tells us the file's alpha is straight.
    const bool associated = layout.alpha >= 0 && header.get_int_attribute("oiio:UnassociatedAlpha", 0) == 0;
    const std::size_t pixels = static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height);
    image.rgba.assign(pixels * 4, 0);

    if (image.file_type == SampleType::kUint8) {
        FillFromIntegerPlanes(ReadPlanes<uint8_t>(*in, header, plan.channels, TypeDesc::UINT8, path), plan,
                              associated, image);
        return image;
    }
    if (image.file_type == SampleType::kUint16) {
        FillFromIntegerPlanes(ReadPlanes<uint16_t>(*in, header, plan.channels, TypeDesc::UINT16, path), plan,
                              associated, image);
        return image;
    }

    auto planes = ReadPlanes<float>(*in, header, plan.channels, TypeDesc::FLOAT, path);
    for (std::size_t p = 0; p < pixels; ++p) {
        float value[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        for (int i = 0; i < 4; ++i) {
            if (plan.plane_of[i] >= 0) value[i] = planes[static_cast<std::size_t>(plan.plane_of[i])][p];
        }
        if (associated) {
            for (int i = 0; i < 3; ++i) value[i] = StraightFloat(value[i], value[3]);
        }
        uint16_t* out = image.rgba.data() + p * 4;
        for (int i = 0; i < 4; ++i) out[i] = WorldFromFloat(value[i]);
    }
    return image;
}

TrimapImage ReadTrimapFile(const std::string& path, const ImageLimits& limits, const TrimapLevels& levels) {
    ImageSpec header;
    std::unique_ptr<ImageInput> in = OpenChecked(path, header);
    CheckImageLimits(path, header.width, header.height, 1, limits);
    // Every colour channel, so that a colour trimap is taken only where its channels agree.
    std::vector<int> channels;
    for (int c : LayoutOf(header).colour) {
        if (std::find(channels.begin(), channels.end(), c) == channels.end()) channels.push_back(c);
    }
    const auto planes = ReadPlanes<float>(*in, header, channels, TypeDesc::FLOAT, path);
    return ClassifyTrimap(path, header.width, header.height, planes, levels);
}

}  // namespace halvex::cli
