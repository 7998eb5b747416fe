/*
 * Moves pixels between a caller's packed arrays and the worlds or host images an effect works on.
 * A PixelArrayLayout is translated into a SampleLayout, saying where samples sit, and an
 * EnterRule, saying how they are keyed; the row functions of pixel_mapping then do the arithmetic
 * one row at a time through a 16-bit RGBA buffer. The world's size and depth must agree with the
 * layout before any row is touched, because the copies choose their pixel type from the depth. On
 * the way back the source array can be supplied, so that samples the effect left alone are taken
 * from it.
 */
#include "halvex/cli/pixel_arrays.h"

#include <stdexcept>
#include <vector>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/pixel_mapping.h"

namespace halvex::cli {
namespace {

// Whatever is not uint8 or uint16 counts as four bytes, which is right for float only;
// RequireKnownType turns kHalf away from the array's layout before it is used for offsets.
std::size_t SampleBytes(SampleType type) {
    return type == SampleType::kUint8 ? 1 : type == SampleType::kUint16 ? 2 : 4;
}

// Where an array's samples sit, as the row functions take a file's.
SampleLayout SamplesOf(const PixelArrayLayout& layout) {
    // Channels are interleaved in the order R, G, B, A. RGBA in uint16 gives offsets 0, 2, 4, 6
    // and 8 bytes per pixel; RGB in float gives 0, 4, 8 and 12 bytes, with the alpha offset left
    // at its default. A single channel goes to the alpha slot, not to red.
    SampleLayout samples;
    samples.type = layout.type;
    const auto bytes = static_cast<int32_t>(SampleBytes(layout.type));
    samples.pixel_bytes =
        static_cast<std::size_t>(layout.channels) * static_cast<std::size_t>(bytes);
    if (layout.channels == 1) {
        samples.offset[3] = 0;  // a matte
    } else {
        for (int i = 0; i < layout.channels && i < 4; ++i) samples.offset[i] = i * bytes;
    }
    return samples;
}

// The depth depends on the encoding, so the encoding has to be settled first.
EnterRule EnterRuleOf(const PixelArrayLayout& layout) {
    EnterRule rule;
    rule.associated = layout.premultiplied;
    rule.encoding = ArrayEncoding(layout);
    rule.depth = WorldDepthFor(layout.type, rule.encoding);
    return rule;
}

// Array rows are packed without padding: 640 RGBA pixels in uint8 take 2560 bytes. World rows
// differ, as they step by the world's own row_bytes.
std::size_t RowBytes(const PixelArrayLayout& layout) {
    return static_cast<std::size_t>(layout.width) * SamplesOf(layout).pixel_bytes;
}

// Writes by field name, so the order of the channels inside the pixel struct does not matter. The
// cast narrows to the field's type and relies on the values already being in the range of the
// world's depth.
template <class WorldPixel>
void PutWorldRow(const uint16_t* rgba, int32_t width, WorldPixel* row) {
    using Channel = decltype(row->red);
    for (int32_t x = 0; x < width; ++x, rgba += 4) {
        row[x].red = static_cast<Channel>(rgba[0]);
        row[x].green = static_cast<Channel>(rgba[1]);
        row[x].blue = static_cast<Channel>(rgba[2]);
        row[x].alpha = static_cast<Channel>(rgba[3]);
    }
}

template <class WorldPixel>
void GetWorldRow(const WorldPixel* row, int32_t width, uint16_t* rgba) {
    for (int32_t x = 0; x < width; ++x, rgba += 4) {
        rgba[0] = row[x].red;
        rgba[1] = row[x].green;
        rgba[2] = row[x].blue;
        rgba[3] = row[x].alpha;
    }
}

uint8_t* WorldRow(const World& world, int32_t y) {
    // The step is in bytes, so it has to be added to a byte pointer, before the cast to a pixel
    // type.
    return static_cast<uint8_t*>(world.data) + y * world.row_bytes;
}

// The copies loop by the layout's size and cast world rows by depth. A world that is smaller or of
// another depth would be read or written outside its rows, so the mismatch is refused up front.
void RequireMatchingWorld(const World& world, const PixelArrayLayout& layout,
                          const char* operation) {
    if (world.width != layout.width || world.height != layout.height ||
        runtime::DepthOf(world) != EnterRuleOf(layout).depth) {
        throw std::invalid_argument(std::string(operation) +
                                    ": the world does not match the array");
    }
}

void RequireImageChannels(const PixelArrayLayout& layout, const char* operation) {
    if (layout.channels != 3 && layout.channels != 4) {
        throw std::invalid_argument(std::string(operation) + ": 3 or 4 channels");
    }
}

void RequireKnownType(const PixelArrayLayout& layout, const char* operation) {
    if (layout.type != SampleType::kUint8 && layout.type != SampleType::kUint16 &&
        layout.type != SampleType::kFloat) {
        throw std::invalid_argument(std::string(operation) + ": no such sample type for arrays");
    }
}

}  // namespace

// An explicit key space is taken as it is; kAuto is resolved by whether the samples are floats.
// Float samples are treated as linear and integers as sRGB, whichever key space is chosen.
KeyEncoding ArrayEncoding(const PixelArrayLayout& layout) {
    const bool floats = layout.type == SampleType::kFloat;
    const KeySpace space =
        layout.key_space == KeySpace::kAuto ? DefaultKeySpace(floats) : layout.key_space;
    return KeyEncoding(space, floats ? Transfer::kLinear : Transfer::kSrgb);
}

runtime::Depth WorldDepthFor(const PixelArrayLayout& layout) {
    return WorldDepthFor(layout.type, ArrayEncoding(layout));
}

// Reports a bad layout as BadInput under the input's label, while the copies below throw
// std::invalid_argument for a caller's mistake.
void CheckArrayLayout(const PixelArrayLayout& layout, const std::string& label) {
    if (layout.type != SampleType::kUint8 && layout.type != SampleType::kUint16 &&
        layout.type != SampleType::kFloat) {
        throw BadInput(label + ": samples must be uint8, uint16 or float32");
    }
    if (layout.channels != 3 && layout.channels != 4) {
        throw BadInput(label + ": " + std::to_string(layout.channels) +
                       " channels; expected 3 (RGB) or 4 (RGBA)");
    }
    if (layout.width <= 0 || layout.height <= 0) {
        throw BadInput(label + ": " + std::to_string(layout.width) + " x " +
                       std::to_string(layout.height) + " pixels; an image needs at least one");
    }
}

// Returns how many samples were clamped on entry, summed over the rows. The world's contents are
// overwritten; its size and depth must already fit, for which WorldDepthFor(layout) gives the
// depth.
uint64_t CopyArrayToWorld(const void* pixels, const PixelArrayLayout& layout, World& world) {
    RequireMatchingWorld(world, layout, "CopyArrayToWorld");
    RequireImageChannels(layout, "CopyArrayToWorld");
    RequireKnownType(layout, "CopyArrayToWorld");
    const SampleLayout samples = SamplesOf(layout);
    const EnterRule rule = EnterRuleOf(layout);
    std::vector<uint16_t> rgba(static_cast<std::size_t>(layout.width) * 4);
    uint64_t clamped = 0;
    for (int32_t y = 0; y < layout.height; ++y) {
        clamped += EnterRow(
            static_cast<const uint8_t*>(pixels) + static_cast<std::size_t>(y) * RowBytes(layout),
            samples, rule, layout.width, rgba.data());
        // RequireMatchingWorld has shown rule.depth to be the world's depth, so it is enough to
        // pick the pixel type.
        if (rule.depth == runtime::Depth::k16) {
            PutWorldRow(rgba.data(), layout.width, reinterpret_cast<Pixel16*>(WorldRow(world, y)));
        } else {
            PutWorldRow(rgba.data(), layout.width, reinterpret_cast<Pixel8*>(WorldRow(world, y)));
        }
    }
    return clamped;
}

HostImage HostImageFromArray(const void* pixels, const PixelArrayLayout& layout,
                             uint64_t* clamped) {
    RequireImageChannels(layout, "HostImageFromArray");
    RequireKnownType(layout, "HostImageFromArray");
    const SampleLayout samples = SamplesOf(layout);
    const EnterRule rule = EnterRuleOf(layout);
    HostImage image;
    image.width = layout.width;
    image.height = layout.height;
    image.depth = rule.depth;
    image.file_type = layout.type;
    // Each channel takes a 16-bit slot at either depth. The sizes are widened before multiplying:
    // 30000 x 30000 x 4 is 3.6 billion, too much for a 32-bit int.
    image.rgba.resize(static_cast<std::size_t>(layout.width) *
                      static_cast<std::size_t>(layout.height) * 4);
    uint64_t outside = 0;
    for (int32_t y = 0; y < layout.height; ++y) {
        outside += EnterRow(
            static_cast<const uint8_t*>(pixels) + static_cast<std::size_t>(y) * RowBytes(layout),
            samples, rule, layout.width, image.pixel(0, y));
    }
    // Adds to the caller's count instead of replacing it, so one counter can run over several
    // images; it must be initialised beforehand.
    if (clamped != nullptr) *clamped += outside;
    return image;
}

void CopyWorldToArray(const World& world, void* pixels, const PixelArrayLayout& layout,
                      const void* source, const PixelArrayLayout* source_layout) {
    RequireMatchingWorld(world, layout, "CopyWorldToArray");
    RequireKnownType(layout, "CopyWorldToArray");
    if (layout.channels != 4 && layout.channels != 1) {
        throw std::invalid_argument("CopyWorldToArray: 4 channels (the image) or 1 (its alpha)");
    }
    // Both the source and its layout are needed; with either one null the output is made from the
    // world alone.
    const bool beside = source != nullptr && source_layout != nullptr;
    if (beside &&
        (source_layout->width != layout.width || source_layout->height != layout.height)) {
        throw std::invalid_argument("CopyWorldToArray: the source is not the world's size");
    }
    const PixelArrayLayout& from = beside ? *source_layout : layout;
    LeaveRule rule;
    // The source's rule must be the one it entered the world by, because LeaveFileRow repeats that
    // entry to find the samples the effect did not change.
    rule.source = EnterRuleOf(from);
    rule.associated = layout.premultiplied;
    // Without a source there are no file samples to undo a premultiplication for, and the world's
    // own depth sets the scale of the keyed values.
    if (!beside) {
        rule.source.associated = false;
        rule.source.depth = runtime::DepthOf(world);
    }
    const SampleLayout from_samples = SamplesOf(from);
    const SampleLayout out_samples = SamplesOf(layout);
    std::vector<uint16_t> keyed(static_cast<std::size_t>(layout.width) * 4);
    for (int32_t y = 0; y < layout.height; ++y) {
        if (runtime::DepthOf(world) == runtime::Depth::k16) {
            GetWorldRow(reinterpret_cast<const Pixel16*>(WorldRow(world, y)), layout.width,
                        keyed.data());
        } else {
            GetWorldRow(reinterpret_cast<const Pixel8*>(WorldRow(world, y)), layout.width,
                        keyed.data());
        }
        // A null row tells LeaveFileRow that there is nothing to compare with or pass through.
        const uint8_t* source_row = beside ? static_cast<const uint8_t*>(source) +
                                                 static_cast<std::size_t>(y) * RowBytes(from)
                                           : nullptr;
        LeaveFileRow(source_row, from_samples, rule, keyed.data(), layout.width,
                     static_cast<uint8_t*>(pixels) + static_cast<std::size_t>(y) * RowBytes(layout),
                     out_samples);
    }
}

}  // namespace halvex::cli
