#include <OpenImageIO/deepdata.h>
#include <OpenImageIO/imageio.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "checked_file_proxy.h"
#include "halvex/cli/cli_error.h"
#include "halvex/cli/files_in_flight.h"
#include "halvex/cli/image_files.h"
#include "halvex/cli/pixel_mapping.h"
#include "plate_source.h"

namespace halvex::cli {
namespace {

using OIIO::ImageOutput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

std::string WriterError(const ImageOutput* out) {
    std::string error = out ? out->geterror() : std::string();
    if (error.empty()) error = OIIO::geterror();
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
    return error.empty() ? "the file could not be written" : error;
}

// Messages name the user's file, never the temporary one.
std::string InUserTerms(std::string message, const std::string& temporary,
                        const std::string& target) {
    for (std::size_t at = message.find(temporary); at != std::string::npos;
         at = message.find(temporary, at)) {
        message.replace(at, temporary.size(), target);
        at += target.size();
    }
    return message;
}

std::unique_ptr<ImageOutput> CreateWriter(const std::string& path) {
    std::unique_ptr<ImageOutput> out = ImageOutput::create(path);
    if (!out) throw ImageError(path + ": " + WriterError(nullptr));
    return out;
}

// Formats whose files hold straight colour by convention; every other format is taken to hold
// associated (premultiplied) colour, as OpenImageIO itself assumes.
bool HoldsStraightAlpha(std::string_view format) {
    for (std::string_view name :
         {"png", "targa", "webp", "bmp", "gif", "ico", "jpeg", "jpeg2000", "pnm"}) {
        if (format == name) return true;
    }
    return false;
}

// The transfer a format's readers assume whatever the file says: OpenEXR and Radiance files
// are linear, JPEG and WebP files sRGB. Colour written to them is converted to match.
Transfer FixedTransfer(std::string_view format) {
    if (format == "openexr" || format == "hdr") return Transfer::kLinear;
    if (format == "jpeg" || format == "webp") return Transfer::kSrgb;
    return Transfer::kOther;
}

// Formats that store floating-point samples, and those of the others that store 16 bits: a
// float plate written to a format without floats goes to 16 bits where it can.
bool StoresFloat(std::string_view format) {
    for (std::string_view name : {"openexr", "tiff", "hdr", "fits", "rla", "dpx", "zfile"}) {
        if (format == name) return true;
    }
    return false;
}
bool Stores16Bits(std::string_view format) {
    for (std::string_view name : {"png", "pnm", "sgi", "jpeg2000", "iff", "heif"}) {
        if (format == name) return true;
    }
    return false;
}

struct DataType {
    SampleType sample = SampleType::kUint8;
    int bits = 0;  // for uint10 and uint12, held in 16 bits
};

bool ParseDataType(const std::string& name, DataType& type) {
    if (name == "uint8")
        type = {SampleType::kUint8, 0};
    else if (name == "uint16")
        type = {SampleType::kUint16, 0};
    else if (name == "uint10")
        type = {SampleType::kUint16, 10};
    else if (name == "uint12")
        type = {SampleType::kUint16, 12};
    else if (name == "half")
        type = {SampleType::kHalf, 0};
    else if (name == "float")
        type = {SampleType::kFloat, 0};
    else
        return false;
    return true;
}

TypeDesc TypeOf(SampleType sample) {
    switch (sample) {
        case SampleType::kUint8:
            return TypeDesc::UINT8;
        case SampleType::kUint16:
            return TypeDesc::UINT16;
        case SampleType::kHalf:
            return TypeDesc::HALF;
        case SampleType::kFloat:
            return TypeDesc::FLOAT;
    }
    return TypeDesc::FLOAT;
}

// The order of widening when one type must hold every channel.
int Rank(TypeDesc type) {
    if (type == TypeDesc::UINT8) return 0;
    if (type == TypeDesc::UINT16) return 1;
    if (type == TypeDesc::HALF) return 2;
    return 3;
}
SampleType SampleOfRank(int rank) {
    const SampleType order[] = {SampleType::kUint8, SampleType::kUint16, SampleType::kHalf,
                                SampleType::kFloat};
    return order[std::clamp(rank, 0, 3)];
}

// The compression methods of the two formats where a misspelt one silently gives another.
bool KnownCompression(std::string_view format, std::string_view method) {
    const std::size_t colon = method.find(':');
    const std::string_view name = method.substr(0, colon);
    if (format == "openexr") {
        for (std::string_view known :
             {"none", "rle", "zips", "zip", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"}) {
            if (name == known) return true;
        }
        return false;
    }
    if (format == "tiff") {
        for (std::string_view known : {"none", "lzw", "zip", "packbits", "jpeg", "ccittrle"}) {
            if (name == known) return true;
        }
        return false;
    }
    return true;
}

int32_t FloorDiv(int32_t v, int32_t d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }
int32_t CeilDiv(int32_t v, int32_t d) { return (v + d - 1) / d; }

bool HasPrefix(std::string_view name, std::string_view prefix) {
    return name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix;
}

// The input's attributes as they may go to the output: everything but what describes the
// input file's own encoding, which the writer sets afresh.
void KeepAttributes(ImageSpec& spec, const std::string& from_format, const std::string& to_format) {
    const bool same_format = from_format == to_format;
    const std::string own_prefix = from_format + ":";
    std::vector<std::string> drop;
    for (const OIIO::ParamValue& p : spec.extra_attribs) {
        const std::string name = p.name().string();
        const bool internal = HasPrefix(name, "oiio:") && name != "oiio:ColorSpace" &&
                              name != "oiio:Gamma" && name != "oiio:subimagename" &&
                              name != "oiio:BitsPerSample";
        const bool foreign =
            !same_format &&
            (HasPrefix(name, own_prefix) || name == "compression" || name == "oiio:BitsPerSample");
        const bool derived = name == "tiff:PhotometricInterpretation" ||
                             name == "tiff:Compression" || name == "dpx:ImageDescriptor" ||
                             name == "openexr:chunkCount" || name == "planarconfig" ||
                             name == "tiff:PlanarConfiguration";
        if (internal || foreign || derived) drop.push_back(name);
    }
    for (const std::string& name : drop) spec.erase_attribute(name);
}

// Whether the plate's colour profile, if any, is a grey one: its header names the colour space
// at bytes 16 to 19.
bool HasGreyProfile(const ImageSpec& spec) {
    const OIIO::ParamValue* profile = spec.find_attribute("ICCProfile");
    if (profile == nullptr || profile->type().basetype != TypeDesc::UINT8 ||
        profile->type().numelements() < 20) {
        return false;
    }
    const auto* bytes = static_cast<const char*>(profile->data());
    return std::string_view(bytes + 16, 4) == "GRAY";
}

// A colour profile, and what the reader made of it, describes the plate's channels: it goes
// only to an output whose channels it describes. A matte holds no colour, and a grey profile
// says nothing of the key's red, green and blue (PNG's writer refuses both).
void DropColourProfile(ImageSpec& spec) {
    std::vector<std::string> drop;
    for (const OIIO::ParamValue& p : spec.extra_attribs) {
        const std::string name = p.name().string();
        if (name == "ICCProfile" || HasPrefix(name, "ICCProfile:")) drop.push_back(name);
    }
    for (const std::string& name : drop) spec.erase_attribute(name);
}

std::string ColorSpaceName(Transfer transfer) {
    return transfer == Transfer::kSrgb ? "sRGB" : "Linear";
}

// Whether the key's result lacks the plate's pixels one for one: no file behind the plate, or
// a proxy at a fraction of its size.
bool IsProxy(const Plate& plate, const HostImage& keyed, const WriteOptions& options) {
    const PlateSource* from = plate.source.get();
    return from == nullptr || options.proxy_factor > 1 || keyed.width != from->spec.width ||
           keyed.height != from->spec.height;
}

// The output file's header and where each of its samples comes from.
struct OutputPlan {
    ImageSpec spec;
    SampleLayout layout;               // red, green, blue, alpha (or the matte) in an output pixel
    std::vector<int> extra_from;       // source channel of each output channel after those
    std::vector<TypeDesc> types;       // of every output channel
    std::vector<std::size_t> offsets;  // of every output channel within a pixel
    std::size_t pixel_bytes = 0;
    LeaveRule rule;
    bool carry_parts = false;
    int matte_copies = 0;  // channels the matte fills (three in formats without grey)
    std::vector<std::string> notes;
};

OutputPlan PlanOutput(const std::string& path, const Plate& plate, const HostImage& keyed,
                      const WriteOptions& options, const ImageOutput& out) {
    const std::string format = out.format_name();
    const PlateSource* from = plate.source.get();
    const bool proxy = IsProxy(plate, keyed, options);
    const PlateSource* rows = proxy ? nullptr : from;  // the file's samples, pixel for pixel
    const bool matte = options.what == WriteWhat::kMatteOnly;

    OutputPlan plan;
    ImageSpec& spec = plan.spec;
    if (from != nullptr) {
        spec = from->spec;
        KeepAttributes(spec, from->format, format);
    }
    // An empty time stamp keeps the writers from adding the time of writing (and drops the
    // input's, which no longer dates these pixels), so that the same frame gives the same bytes
    // on any machine at any time (a farm's retries, checksums).
    spec.attribute("DateTime", "");

    DataType requested;
    const bool typed = !options.data_type.empty() && ParseDataType(options.data_type, requested);
    SampleType sample = typed ? requested.sample : keyed.file_type;
    const bool float_sample = sample == SampleType::kHalf || sample == SampleType::kFloat;
    if (!typed && float_sample && !StoresFloat(format)) {
        sample = Stores16Bits(format) ? SampleType::kUint16 : SampleType::kUint8;
    }
    // Formats of floats alone take integer plates as half (OpenEXR) or float (Radiance), so
    // that our samples are not rounded to the input's integers first.
    if (!typed && !float_sample && (format == "openexr" || format == "hdr")) {
        sample = format == "hdr" ? SampleType::kFloat : SampleType::kHalf;
    }

    if (matte) {
        DropColourProfile(spec);
    } else if (HasGreyProfile(spec)) {
        DropColourProfile(spec);
        plan.notes.push_back(path +
                             ": the plate's grey colour profile not written (the key's "
                             "result is in colour)");
    }

    std::vector<std::string> names;
    if (matte && (format == "hdr" || format == "gif")) {
        // Radiance and GIF files hold three channels, never one: the matte as grey.
        names = {"R", "G", "B"};
        plan.types.assign(3, TypeOf(sample));
        spec.alpha_channel = -1;
    } else if (matte) {
        names = {options.matte_channel.empty() ? std::string("Y") : options.matte_channel};
        plan.types = {TypeOf(sample)};
        spec.alpha_channel = names[0] == "A" ? 0 : -1;
        spec.erase_attribute("oiio:ColorSpace");
    } else {
        const char* plain[4] = {"R", "G", "B", "A"};
        for (int i = 0; i < 4; ++i) {
            const int c = from != nullptr ? from->channel_of[i] : -1;
            const bool own_name = c >= 0 && (i == 3 || from->channel_of[0] != from->channel_of[1]);
            names.push_back(own_name ? from->spec.channelnames[static_cast<std::size_t>(c)]
                                     : plain[i]);
        }
        plan.types.assign(4, TypeOf(sample));
        spec.alpha_channel = 3;
        if (rows != nullptr && !rows->extra_channels.empty()) {
            if (out.supports("nchannels")) {
                for (int c : rows->extra_channels) {
                    names.push_back(rows->spec.channelnames[static_cast<std::size_t>(c)]);
                    plan.types.push_back(rows->channel_types[static_cast<std::size_t>(c)]);
                    plan.extra_from.push_back(c);
                }
            } else {
                std::string dropped;
                for (const std::string& name : plate.extra_channels)
                    dropped += (dropped.empty() ? "" : ", ") + name;
                plan.notes.push_back(path + ": channels " + dropped + " not written (the " +
                                     format + " format holds only red, green, blue and alpha)");
            }
        }
        if (proxy && from != nullptr && (!plate.extra_channels.empty() || plate.part_count > 1)) {
            plan.notes.push_back(path + ": a proxy carries red, green, blue and alpha only");
        }
    }
    // One type for every channel unless the format takes a type per channel.
    if (!out.supports("channelformats")) {
        int rank = Rank(plan.types[0]);
        if (!typed) {
            for (TypeDesc t : plan.types) rank = std::max(rank, Rank(t));
        }
        sample = SampleOfRank(rank);
        plan.types.assign(plan.types.size(), TypeOf(sample));
    } else if (!matte) {
        for (int i = 0; i < 4; ++i) plan.types[static_cast<std::size_t>(i)] = TypeOf(sample);
    }
    for (TypeDesc t : plan.types) {
        plan.offsets.push_back(plan.pixel_bytes);
        plan.pixel_bytes += t.size();
    }
    plan.layout.type = sample;
    plan.layout.pixel_bytes = plan.pixel_bytes;
    if (matte) {
        plan.layout.offset[3] = 0;
        plan.matte_copies = static_cast<int>(names.size());
    } else {
        for (int i = 0; i < 4; ++i)
            plan.layout.offset[i] = static_cast<int32_t>(plan.offsets[static_cast<std::size_t>(i)]);
    }

    spec.width = keyed.width;
    spec.height = keyed.height;
    spec.depth = 1;
    spec.nchannels = static_cast<int>(names.size());
    spec.channelnames = names;
    spec.set_format(plan.types[0]);
    spec.channelformats.clear();
    if (std::any_of(plan.types.begin(), plan.types.end(),
                    [&](TypeDesc t) { return t != plan.types[0]; })) {
        spec.channelformats = plan.types;
    }
    spec.z = 0;
    spec.full_z = 0;
    spec.full_depth = 1;
    spec.tile_depth = 1;
    if (from == nullptr || from->format != format || !out.supports("tiles")) {
        spec.tile_width = spec.tile_height = 0;
    }

    // Windows, scaled with a proxy.
    const PlateWindows& w = plate.windows;
    const int32_t f = std::max(options.proxy_factor, 1);
    spec.x = FloorDiv(w.x, f);
    spec.y = FloorDiv(w.y, f);
    spec.full_x = FloorDiv(w.display_x, f);
    spec.full_y = FloorDiv(w.display_y, f);
    spec.full_width = std::max(CeilDiv(w.display_width, f), 1);
    spec.full_height = std::max(CeilDiv(w.display_height, f), 1);
    if (from != nullptr && !w.data_is_display()) {
        const std::string place = std::to_string(w.width) + " x " + std::to_string(w.height) +
                                  " at " + std::to_string(w.x) + ", " + std::to_string(w.y) +
                                  " of the " + std::to_string(w.display_width) + " x " +
                                  std::to_string(w.display_height) + " display window";
        const bool negative = w.x < 0 || w.y < 0 || w.display_x < 0 || w.display_y < 0;
        if (!out.supports("origin") || (negative && !out.supports("negativeorigin"))) {
            plan.notes.push_back(path + ": the " + format + " format holds no data window; the " +
                                 place + " is written as an image of its own");
        } else if (!out.supports("displaywindow")) {
            plan.notes.push_back(path + ": the " + format + " format holds no display window (" +
                                 place + ")");
        }
    }

    // Alpha's convention and the colour's transfer.
    const bool straight = HoldsStraightAlpha(format);
    plan.rule.associated = !straight;
    if (straight) {
        spec.attribute("oiio:UnassociatedAlpha", 1);
    } else {
        spec.erase_attribute("oiio:UnassociatedAlpha");
    }
    if (from != nullptr) {
        plan.rule.source = from->rule;
        plan.rule.from = from->transfer;
    }
    if (rows == nullptr) {
        plan.rule.source.associated = false;
        plan.rule.source.depth = keyed.depth;
    }
    plan.rule.to = plan.rule.from;
    const Transfer fixed = FixedTransfer(format);
    if (!matte && fixed != Transfer::kOther && plan.rule.from != Transfer::kOther &&
        plan.rule.from != fixed) {
        plan.rule.to = fixed;
        spec.attribute("oiio:ColorSpace", ColorSpaceName(fixed));
    }

    // Depth and compression follow the input unless the command line says otherwise.
    if (typed && requested.bits > 0) {
        spec.attribute("oiio:BitsPerSample", requested.bits);
    } else if (typed || sample != keyed.file_type) {
        spec.erase_attribute("oiio:BitsPerSample");
    }
    if (!options.compression.empty()) spec.attribute("compression", options.compression);

    plan.carry_parts = !matte && rows != nullptr && from->part_count > 1 && format == "openexr";
    if (!matte && rows != nullptr && from->part_count > 1 && format != "openexr") {
        plan.notes.push_back(path + ": only part " + std::to_string(from->part) + " of " +
                             std::to_string(from->part_count) +
                             " written (OpenEXR output carries the others)");
    }
    return plan;
}

// The output's samples, row by row: the key's result through the pixel mapping, and the extra
// channels as the file held them (converted where the output needs another type).
std::vector<uint8_t> Encode(const Plate& plate, const HostImage& keyed, const OutputPlan& plan,
                            bool proxy, const WriteOptions& options) {
    const PlateSource* rows = proxy ? nullptr : plate.source.get();
    const std::size_t row_bytes = static_cast<std::size_t>(keyed.width) * plan.pixel_bytes;
    // A row and a little more of slack at the end: OpenImageIO 2.4's HEIF writer copies each
    // row at libheif's padded stride, reading past the last row of the image it is given.
    const std::size_t size = row_bytes * static_cast<std::size_t>(keyed.height + 1) + 1024;
    std::vector<uint8_t> samples =
        options.buffers != nullptr ? options.buffers->TakeBytes(size) : std::vector<uint8_t>(size);
    options.rows.ForEachRow(keyed.height, keyed.width, [&](int32_t y) {
        uint8_t* out = samples.data() + static_cast<std::size_t>(y) * row_bytes;
        const uint8_t* file_row = rows == nullptr ? nullptr : rows->Row(y);
        LeaveFileRow(file_row, rows == nullptr ? SampleLayout{} : rows->layout, plan.rule,
                     keyed.pixel(0, y), keyed.width, out, plan.layout);
        for (int copy = 1; copy < plan.matte_copies; ++copy) {
            const std::size_t bytes = plan.types[0].size();
            for (int32_t x = 0; x < keyed.width; ++x) {
                uint8_t* pixel = out + static_cast<std::size_t>(x) * plan.pixel_bytes;
                std::memcpy(pixel + static_cast<std::size_t>(copy) * bytes, pixel, bytes);
            }
        }
        if (rows == nullptr) return;
        for (std::size_t k = 0; k < plan.extra_from.size(); ++k) {
            const auto c = static_cast<std::size_t>(plan.extra_from[k]);
            const TypeDesc from_type = rows->channel_types[c];
            const TypeDesc to_type = plan.types[4 + k];
            const std::size_t to_offset = plan.offsets[4 + k];
            const uint8_t* in = file_row + rows->channel_offsets[c];
            uint8_t* to = out + to_offset;
            for (int32_t x = 0; x < keyed.width;
                 ++x, in += rows->pixel_bytes, to += plan.pixel_bytes) {
                if (from_type == to_type) {
                    std::memcpy(to, in, from_type.size());
                } else {
                    OIIO::convert_pixel_values(from_type, in, to_type, to, 1);
                }
            }
        }
    });
    return samples;
}

// The other parts of a multi-part file, read one at a time as the file holds them.
class CarriedParts {
public:
    CarriedParts(const PlateSource& source, const ImageLimits& limits)
        : source_(source), limits_(limits) {
        in_ = OpenImageChecked(source.path, limits);
        for (int32_t part = 0; part < source.part_count; ++part) {
            if (!in_->seek_subimage(part, 0))
                throw ImageError(source.path + ": " + ReaderError(in_.get()));
            specs_.push_back(in_->spec());
        }
    }
    const std::vector<ImageSpec>& specs() const { return specs_; }

    bool Write(int32_t part, ImageOutput& out) {
        const ImageSpec& spec = specs_[static_cast<std::size_t>(part)];
        CheckImageLimits(source_.path, spec.width, spec.height, 1, limits_,
                         static_cast<int64_t>(spec.pixel_bytes(true)));
        if (spec.deep) {
            OIIO::DeepData deep;
            if (!in_->read_native_deep_image(part, 0, deep))
                throw ImageError(source_.path + ": " + ReaderError(in_.get()));
            return out.write_deep_image(deep);
        }
        std::vector<uint8_t> samples(spec.image_bytes(true));
        if (!in_->read_image(part, 0, 0, spec.nchannels, TypeDesc::UNKNOWN, samples.data())) {
            throw ImageError(source_.path + ": " + ReaderError(in_.get()));
        }
        return out.write_image(TypeDesc::UNKNOWN, samples.data());
    }

private:
    const PlateSource& source_;
    ImageLimits limits_;
    std::unique_ptr<OIIO::ImageInput> in_;
    std::vector<ImageSpec> specs_;
};

bool FileSystemFull(const std::string& file) {
    struct statvfs info {};
    return ::statvfs(file.c_str(), &info) == 0 && info.f_bavail == 0;
}

// Whether the writer writes through our checked file. The TIFF writer of OpenImageIO 2.4 loses
// its image directory when it writes Exif data through one, so it writes by name instead.
bool WritesThroughProxy(const ImageOutput& out) {
    return out.supports("ioproxy") && std::string_view(out.format_name()) != "tiff";
}

// For writers that cannot write through our checked file: the file is read back to its end,
// which a truncated or damaged file does not survive.
std::string ReadBackFailure(const std::string& temporary) {
    auto in = OIIO::ImageInput::open(temporary);
    if (!in) return "the file written could not be read back: " + WriterError(nullptr);
    const ImageSpec& spec = in->spec();
    std::vector<float> values(spec.image_pixels() * static_cast<std::size_t>(spec.nchannels));
    if (!in->read_image(0, 0, 0, spec.nchannels, TypeDesc::FLOAT, values.data())) {
        return "the file written could not be read back: " + in->geterror();
    }
    return "";
}

}  // namespace

void CheckDataTypeName(const std::string& name) {
    DataType type;
    if (!ParseDataType(name, type)) {
        throw BadInput("-d " + name + ": expected uint8, uint16, uint10, uint12, half or float");
    }
}

void CheckImageWritable(const std::string& path, const WriteOptions& options) {
    std::unique_ptr<ImageOutput> out = CreateWriter(path);
    const std::string format = out->format_name();
    if (format == "null" || format == "term") {
        throw BadInput(path + ": the " + format + " format writes no file");
    }
    // OpenImageIO's GIF writer says it holds alpha but writes every pixel opaque.
    if (options.what == WriteWhat::kImage && (!out->supports("alpha") || format == "gif")) {
        throw BadInput(
            path + ": the " + format +
            " format cannot hold the key's alpha; write a format that can (png, tif, exr, ...), "
            "or the matte alone with --matte");
    }
    if (!options.data_type.empty()) CheckDataTypeName(options.data_type);
    if (!options.compression.empty() && !KnownCompression(format, options.compression)) {
        throw BadInput("--compression " + options.compression + ": not a compression of the " +
                       format + " format");
    }
}

StagedImage StagePlate(const std::string& path, const Plate& plate, const HostImage& keyed,
                       const WriteOptions& options) {
    std::unique_ptr<ImageOutput> out = CreateWriter(path);
    const bool proxy = IsProxy(plate, keyed, options);
    OutputPlan plan = PlanOutput(path, plate, keyed, options, *out);
    std::vector<uint8_t> samples = Encode(plate, keyed, plan, proxy, options);
    const GivenBackAtExit given_back(samples, options.buffers);

    std::unique_ptr<CarriedParts> parts;
    std::vector<ImageSpec> specs = {plan.spec};
    int32_t keyed_part = 0;
    if (plan.carry_parts) {
        parts = std::make_unique<CarriedParts>(*plate.source, ImageLimits{});
        specs = parts->specs();
        keyed_part = plate.source->part;
        specs[static_cast<std::size_t>(keyed_part)] = plan.spec;
    }

    StagedImage staged;
    staged.file = std::make_unique<FileInFlight>(path);
    FileInFlight& file = *staged.file;
    CheckedFileProxy checked(file.path(), file.fd());
    const bool through_proxy = WritesThroughProxy(*out) && out->set_ioproxy(&checked);
    std::string failure;
    bool ok = out->open(file.path(), static_cast<int>(specs.size()), specs.data());
    if (ok && !options.data_type.empty() && out->spec().format != plan.spec.format &&
        plan.spec.channelformats.empty()) {
        plan.notes.push_back(path + ": the " + std::string(out->format_name()) +
                             " format holds no " + plan.spec.format.c_str() +
                             " samples; written as " + out->spec().format.c_str());
    }
    for (int32_t part = 0; ok && part < static_cast<int32_t>(specs.size()); ++part) {
        if (part > 0)
            ok = out->open(file.path(), specs[static_cast<std::size_t>(part)],
                           ImageOutput::AppendSubimage);
        if (!ok) break;
        // A type per channel only where the channels differ: some writers take no other.
        const TypeDesc samples_type =
            plan.spec.channelformats.empty() ? plan.types[0] : TypeDesc(TypeDesc::UNKNOWN);
        ok = part == keyed_part ? out->write_image(samples_type, samples.data())
                                : parts->Write(part, *out);
    }
    // The system's own word for a failed write says more than the writer's.
    if (!ok) failure = WriterError(out.get());
    const bool closed = out->close();
    if (failure.empty() && !closed) failure = WriterError(out.get());
    if (!checked.failure().empty()) failure = checked.failure();
    out.reset();
    if (failure.empty() && !through_proxy) failure = ReadBackFailure(file.path());
    if (!failure.empty() && !through_proxy && FileSystemFull(file.path())) {
        // A writer that writes by name may say only that a write failed.
        failure = "No space left on device (" + failure + ")";
    }
    if (!failure.empty()) throw ImageError(path + ": " + InUserTerms(failure, file.path(), path));
    file.Flush();
    staged.notes = std::move(plan.notes);
    return staged;
}

std::vector<std::string> WritePlate(const std::string& path, const Plate& plate,
                                    const HostImage& keyed, const WriteOptions& options) {
    StagedImage staged = StagePlate(path, plate, keyed, options);
    staged.Commit();
    return std::move(staged.notes);
}

void WriteImageFile(const std::string& path, const HostImage& image, WriteWhat what) {
    Plate plate;
    plate.image = HostImage{image.width, image.height, image.depth, image.file_type, {}};
    plate.windows = {0, 0, image.width, image.height, 0, 0, image.width, image.height};
    WriteOptions options;
    options.what = what;
    WritePlate(path, plate, image, options);
}

}  // namespace halvex::cli
