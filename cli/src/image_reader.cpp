/*
 * Reads image files through OpenImageIO into a Plate or a TrimapImage. Both paths open the file
 * with OpenImageChecked, which tests its structure before the library opens it. ReadPlate then
 * settles part, channels, key space and world depth from the headers, checks the memory limit, and
 * only then lets ReadSamples allocate and read; EnterPlateRows turns the raw samples into the
 * image. The PlateSource with samples and layout stays attached to the Plate. ReadTrimapFile
 * shares the channel choice but reads colour planes as floats.
 */
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/image_files.h"
#include "halvex/cli/image_structure.h"
#include "halvex/cli/library_message.h"
#include "halvex/cli/pixel_mapping.h"
#include "halvex/cli/png_structure.h"
#include "halvex/cli/trimap_levels.h"
#include "halvex/cli/value_text.h"
#include "plate_rows.h"
#include "plate_source.h"

namespace halvex::cli {
namespace {

using OIIO::ImageInput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

// The most parts we look through for the one to key.
constexpr int kMaxParts = 4096;

bool NameIs(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* candidate : names) {
        const std::string_view want(candidate);
        // The sizes must match first, since std::equal takes its length from name and would read
        // past a shorter candidate.
        if (name.size() == want.size() &&
            std::equal(name.begin(), name.end(), want.begin(), [](char a, char b) {
                // tolower is undefined for negative values, which a plain char above 127 may have,
                // hence the casts.
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return true;
        }
    }
    return false;
}

// The lowest channel index that matches wins, whatever the order of names; -1 means none matched.
int ChannelNamed(const ImageSpec& header, std::initializer_list<const char*> names) {
    for (int c = 0; c < header.nchannels; ++c) {
        // A header may list fewer names than channels; those without a name match nothing.
        if (c < static_cast<int>(header.channelnames.size()) &&
            NameIs(header.channelnames[c], names))
            return c;
    }
    return -1;
}

bool HasRgb(const ImageSpec& header) {
    return ChannelNamed(header, {"R", "red"}) >= 0 && ChannelNamed(header, {"G", "green"}) >= 0 &&
           ChannelNamed(header, {"B", "blue"}) >= 0;
}

// Red, green, blue and alpha by name. Alpha is the channel named A or alpha, or the one the
// format itself calls alpha; never a channel by its position. Without named colour channels
// the first channels that are not alpha are taken: three as colour, or one as grey.
void ChooseChannels(const ImageSpec& header, int channel_of[4]) {
    int alpha = ChannelNamed(header, {"A", "alpha"});
    if (alpha < 0 && header.alpha_channel >= 0 && header.alpha_channel < header.nchannels) {
        alpha = header.alpha_channel;
    }
    // Stays -1 when there is no alpha, and the users of channel_of have to test for that.
    channel_of[3] = alpha;
    if (HasRgb(header)) {
        channel_of[0] = ChannelNamed(header, {"R", "red"});
        channel_of[1] = ChannelNamed(header, {"G", "green"});
        channel_of[2] = ChannelNamed(header, {"B", "blue"});
        return;
    }
    // Both callers have made sure of at least one channel, so if this list stays empty, alpha
    // exists and the colour entries still get a valid index.
    std::vector<int> others;
    for (int c = 0; c < header.nchannels; ++c) {
        if (c != alpha) others.push_back(c);
    }
    // A named grey goes before position: a file with Y, RY and BY is read as grey from Y, not as
    // three colours.
    const int grey = ChannelNamed(header, {"Y", "L", "gray", "grey", "luminance"});
    if (grey >= 0 && grey != alpha) {
        channel_of[0] = channel_of[1] = channel_of[2] = grey;
    } else if (others.size() >= 3) {
        // Alpha is already left out, so with alpha at index 0 of four channels the colours are 1,
        // 2 and 3.
        for (int i = 0; i < 3; ++i) channel_of[i] = others[static_cast<std::size_t>(i)];
    } else if (!others.empty()) {
        // With two channels left, the first becomes grey and the second ends up among the extra
        // channels in ReadPlate.
        channel_of[0] = channel_of[1] = channel_of[2] = others.front();
    } else {
        // Alpha alone: its own grey, so that the key sees the matte it holds.
        channel_of[0] = channel_of[1] = channel_of[2] = alpha;
    }
}

std::string PartName(const ImageSpec& header) {
    return header.get_string_attribute("oiio:subimagename");
}

// A header's place in the result is its part number. The walk ends at the first part that cannot
// be reached, so an empty result means not even part 0 could. It moves the reader, which is why
// ReadSamples names its part again.
std::vector<ImageSpec> PartHeaders(ImageInput& in) {
    std::vector<ImageSpec> parts;
    for (int part = 0; part < kMaxParts && in.seek_subimage(part, 0); ++part)
        parts.push_back(in.spec());
    return parts;
}

// Gives text such as: 0 "left", 1 "right"; a part without a name shows its index alone.
std::string ListParts(const std::vector<ImageSpec>& parts) {
    std::string list;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!list.empty()) list += ", ";
        list += std::to_string(i);
        const std::string name = PartName(parts[i]);
        if (!name.empty()) list += " \"" + name + "\"";
    }
    return list;
}

int ChoosePart(const std::string& path, const std::vector<ImageSpec>& parts,
               const std::string& wanted) {
    // With no part asked for, the first one with named red, green and blue is taken, else part 0.
    if (wanted.empty()) {
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (HasRgb(parts[i])) return static_cast<int>(i);
        }
        return 0;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (PartName(parts[i]) == wanted) return static_cast<int>(i);
    }
    // Indexes are tried after names, so a part named "2" is found by its name even when a part
    // with index 2 exists.
    const std::optional<int64_t> index = ParseWholeNumber(wanted);
    if (index && *index >= 0 && *index < static_cast<int64_t>(parts.size()))
        return static_cast<int>(*index);
    throw BadInput(path + ": no part \"" + wanted +
                   "\" (--part takes a name or an index: " + ListParts(parts) + ")");
}

// For a type we do not convert directly this returns false and leaves sample as it was.
bool TypeIs(TypeDesc type, SampleType& sample) {
    if (type == TypeDesc::UINT8) {
        sample = SampleType::kUint8;
    } else if (type == TypeDesc::UINT16) {
        sample = SampleType::kUint16;
    } else if (type == TypeDesc::HALF) {
        sample = SampleType::kHalf;
    } else if (type == TypeDesc::FLOAT) {
        sample = SampleType::kFloat;
    } else {
        return false;
    }
    return true;
}

TypeDesc ChannelType(const ImageSpec& header, int c) {
    return c < static_cast<int>(header.channelformats.size())
               ? header.channelformats[static_cast<std::size_t>(c)]
               : header.format;
}

// The sample type the key's channels share, when they share one we convert directly.
bool SharedSampleType(const ImageSpec& header, const int channel_of[4], SampleType& sample) {
    bool first = true;
    for (int i = 0; i < 4; ++i) {
        // A missing alpha has no type and so cannot spoil the match.
        if (channel_of[i] < 0) continue;
        SampleType type;
        if (!TypeIs(ChannelType(header, channel_of[i]), type)) return false;
        if (!first && type != sample) return false;
        sample = type;
        first = false;
    }
    return true;
}

// Reads every channel of the part's data window into the source, in the file's own types where
// the key's channels share one we convert directly, else all as float.
void ReadSamples(ImageInput& in, const std::string& path, PlateSource& source, SampleType& sample) {
    const ImageSpec& header = source.spec;
    const bool native = SharedSampleType(header, source.channel_of, sample);
    // One odd channel is enough: half colours with a 32-bit integer alpha make the whole part read
    // as float.
    if (!native) sample = SampleType::kFloat;
    source.channel_types.clear();
    source.channel_offsets.clear();
    std::size_t offset = 0;
    for (int c = 0; c < header.nchannels; ++c) {
        const TypeDesc type = native ? ChannelType(header, c) : TypeDesc(TypeDesc::FLOAT);
        source.channel_types.push_back(type);
        source.channel_offsets.push_back(offset);
        // Channels lie packed in file order: half R, G and B with a float Z get offsets 0, 2, 4
        // and 6, and a pixel takes 10 bytes.
        offset += type.size();
    }
    source.pixel_bytes = offset;
    const std::size_t pixels =
        static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height);
    if (source.spare != nullptr) {
        source.pixels = source.spare->TakeBytes(pixels * source.pixel_bytes);
    } else {
        source.pixels.resize(pixels * source.pixel_bytes);
    }
    // UNKNOWN makes the library deliver each channel in its own file type, without padding, which
    // is the layout the offsets above describe.
    const TypeDesc read_as = native ? TypeDesc(TypeDesc::UNKNOWN) : TypeDesc(TypeDesc::FLOAT);
    if (!in.read_image(source.part, 0, 0, header.nchannels, read_as, source.pixels.data())) {
        throw ImageError(path + ": " + ReaderError(&in));
    }
}

}  // namespace

// Pass null when opening failed: there is no reader then, and the library keeps the message
// globally. The global message also steps in when the reader has none.
std::string ReaderError(const ImageInput* in) {
    std::string error = in ? in->geterror() : OIIO::geterror();
    if (error.empty()) error = OIIO::geterror();
    // Emptiness is tested after this call, so a message that it reduces to nothing still gets the
    // fallback text.
    error = OneLineMessage(error);
    return error.empty() ? "the file could not be read" : error;
}

std::unique_ptr<ImageInput> OpenImageChecked(const std::string& path, const ImageLimits& limits) {
    // These two tests come first so that a wrong path gets a plain message rather than one about
    // the file's structure.
    if (!OIIO::Filesystem::exists(path)) throw ImageError(path + ": no such file");
    if (OIIO::Filesystem::is_directory(path))
        throw ImageError(path + ": is a folder, not an image");
    CheckPngStructure(path);
    CheckImageStructure(path, limits);
    ImageSpec config;
    // Hand us the file's own values; we convert alpha ourselves, once and exactly.
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<ImageInput> in = ImageInput::open(path, &config);
    if (!in) throw ImageError(path + ": " + ReaderError(nullptr));
    return in;
}

Plate ReadPlate(const std::string& path, const ImageLimits& limits, const ReadOptions& options) {
    std::unique_ptr<ImageInput> in = OpenImageChecked(path, limits);
    const std::vector<ImageSpec> parts = PartHeaders(*in);
    if (parts.empty()) throw ImageError(path + ": " + ReaderError(in.get()));

    // Held by a shared pointer because the returned Plate keeps it. Until the move at the end it
    // is filled in step by step, and header below refers into it.
    auto source = std::make_shared<PlateSource>();
    source->spare = options.buffers;
    source->path = path;
    source->format = in->format_name();
    source->part_count = static_cast<int32_t>(parts.size());
    source->part = ChoosePart(path, parts, options.part);
    source->spec = parts[static_cast<std::size_t>(source->part)];
    const ImageSpec& header = source->spec;
    const std::string which =
        parts.size() > 1 ? " (part " + std::to_string(source->part) + ")" : "";
    if (header.deep) throw ImageError(path + which + ": deep images are not supported");
    if (header.depth > 1) throw ImageError(path + which + ": volume images are not supported");
    // At least one channel is also what ChooseChannels needs to give the colours valid indexes.
    if (header.nchannels < 1 || header.nchannels > 1024) {
        throw ImageError(path + which + ": " + std::to_string(header.nchannels) +
                         " channels is not an image we can key");
    }
    ChooseChannels(header, source->channel_of);
    for (int c = 0; c < header.nchannels; ++c) {
        // Channels the key does not use are kept by index: of R, G, B, A and Z just Z lands here.
        if (std::find(std::begin(source->channel_of), std::end(source->channel_of), c) ==
            std::end(source->channel_of)) {
            source->extra_channels.push_back(c);
        }
    }

    SampleType sample = SampleType::kFloat;
    SharedSampleType(header, source->channel_of, sample);
    const bool floats = sample == SampleType::kHalf || sample == SampleType::kFloat;
    // The steps from here to the limit check build on each other: the key space gives the
    // encoding, the encoding and sample type give the world's depth, and the depth gives the bytes
    // a channel that the memory estimate needs.
    const KeySpace space =
        options.key_space == KeySpace::kAuto ? DefaultKeySpace(floats) : options.key_space;
    source->transfer = TransferOfColorSpace(header.get_string_attribute("oiio:ColorSpace"));
    source->rule.encoding = KeyEncoding(space, source->transfer);
    source->rule.depth = WorldDepthFor(sample, source->rule.encoding);
    const bool deep_world = source->rule.depth == runtime::Depth::k16;
    // Must stay ahead of ReadSamples, which allocates the sample buffer from the header's width
    // and height.
    CheckImageLimits(path, header.width, header.height, deep_world ? 2 : 1, limits,
                     static_cast<int64_t>(header.pixel_bytes(true)));

    ReadSamples(*in, path, *source, sample);
    // Set after the read, because ReadSamples may have changed sample to float.
    source->layout.type = sample;
    source->layout.pixel_bytes = source->pixel_bytes;
    for (int i = 0; i < 4; ++i) {
        const int c = source->channel_of[i];
        // An offset of -1 marks a channel the file lacks, which can only be alpha.
        source->layout.offset[i] =
            c < 0 ? -1 : static_cast<int32_t>(source->channel_offsets[static_cast<std::size_t>(c)]);
    }
    // Associated unless the reader tells us the file's alpha is straight.
    source->rule.associated =
        source->channel_of[3] >= 0 && header.get_int_attribute("oiio:UnassociatedAlpha", 0) == 0;

    Plate plate;
    plate.windows = {header.x,      header.y,      header.width,      header.height,
                     header.full_x, header.full_y, header.full_width, header.full_height};
    plate.part = source->part;
    plate.part_count = source->part_count;
    plate.part_name = PartName(header);
    plate.key_space = source->rule.encoding.space();
    for (int c : source->extra_channels)
        plate.extra_channels.push_back(header.channelnames[static_cast<std::size_t>(c)]);

    HostImage& image = plate.image;
    image.width = header.width;
    image.height = header.height;
    image.depth = source->rule.depth;
    image.file_type = sample;
    // Needs the rule, the layout and the samples complete, and the image's size and depth set.
    plate.clamped_values = EnterPlateRows(*source, options, image);
    // Moved last, since the lines above still read through it.
    plate.source = std::move(source);
    return plate;
}

// Asks for the stored key space explicitly, so the automatic choice by sample type plays no part.
// The rest of the Plate, with its source samples, is dropped.
HostImage ReadImageFile(const std::string& path, const ImageLimits& limits) {
    ReadOptions as_stored;
    as_stored.key_space = KeySpace::kStored;
    return ReadPlate(path, limits, as_stored).image;
}

TrimapImage ReadTrimapFile(const std::string& path, const ImageLimits& limits,
                           const TrimapLevels& levels) {
    std::unique_ptr<ImageInput> in = OpenImageChecked(path, limits);
    // A freshly opened reader stands at its first part, so the trimap comes from part 0.
    const ImageSpec header = in->spec();
    if (header.deep || header.depth > 1 || header.nchannels < 1) {
        throw ImageError(path + ": not an image a trimap can be read from");
    }
    CheckImageLimits(path, header.width, header.height, 1, limits);
    // Every colour channel, so that a colour trimap is taken only where its channels agree.
    int channel_of[4];
    ChooseChannels(header, channel_of);
    std::vector<int> channels;
    for (int i = 0; i < 3; ++i) {
        // A grey file has the same index three times; listing it once reads one plane instead of
        // three equal ones.
        if (std::find(channels.begin(), channels.end(), channel_of[i]) == channels.end()) {
            channels.push_back(channel_of[i]);
        }
    }
    const std::size_t pixels =
        static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height);
    std::vector<std::vector<float>> planes(channels.size(), std::vector<float>(pixels));
    for (std::size_t p = 0; p < channels.size(); ++p) {
        // The end of the channel range is exclusive, so each call reads one channel. Asking for
        // float maps unsigned integer samples to 0 to 1, which puts files of different depths on
        // one scale.
        if (!in->read_image(0, 0, channels[p], channels[p] + 1, TypeDesc::FLOAT,
                            planes[p].data())) {
            throw ImageError(path + ": " + ReaderError(in.get()));
        }
    }
    return ClassifyTrimap(path, header.width, header.height, planes, levels);
}

}  // namespace halvex::cli
