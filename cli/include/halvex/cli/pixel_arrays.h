// Images in memory rather than in files, as array libraries hold them: rows of interleaved
// samples of one type. Values enter and leave the host's worlds through the image files' own
// row functions (pixel_mapping.h), so that an array keyed in memory and the same pixels keyed
// from a file give the same bytes: the same key space, and every sample the key leaves alone
// handed back as it was given.
#pragma once

#include <cstdint>
#include <string>

#include "halvex/cli/host_image.h"
#include "halvex/cli/key_space.h"
#include "halvex/runtime/world.h"

namespace halvex::cli {

// height rows of width pixels, each of `channels` samples of `type`, packed without gaps.
struct PixelArrayLayout {
    int32_t width = 0;
    int32_t height = 0;
    // Images: 3 (red, green, blue; full alpha as for RGB files) or 4 (with alpha). Mattes: 1.
    int32_t channels = 4;
    SampleType type = SampleType::kUint8;  // kUint8, kUint16 or kFloat
    // Colour multiplied by alpha (as EXR holds it) rather than straight (as PNG holds it).
    bool premultiplied = false;
    // The encoding the key works in; auto as for files: float arrays srgb, integer ones stored.
    KeySpace key_space = KeySpace::kAuto;
};

// The key's encoding of an array's colour. An array carries no colour-space tag, so it is
// taken as the files it most often comes from are tagged: float samples scene-linear (as
// OpenEXR's), integer samples sRGB-encoded (as PNG's and JPEG's). A float array is then keyed
// as render keys an EXR, an integer one as render keys a PNG, in every key space.
KeyEncoding ArrayEncoding(const PixelArrayLayout& layout);

// The world an array enters, as for files: 8-bit only for 8-bit samples keyed as stored.
runtime::Depth WorldDepthFor(const PixelArrayLayout& layout);

// Throws CliError (bad input) naming `label` when the layout is none we take: a type other
// than uint8, uint16 and float, an image of other than 3 or 4 channels, no pixels, or a size
// beyond what a world can hold.
void CheckArrayLayout(const PixelArrayLayout& layout, const std::string& label);

// Into a world of the array's size and WorldDepthFor(layout): 16-bit samples as 16-bit files
// map, floats through the key's encoding and clamped as float files map, premultiplied colour
// made straight as the readers do. Returns how many values lay outside what the key's encoding
// holds and were clamped. Throws std::invalid_argument when the world does not match.
uint64_t CopyArrayToWorld(const void* pixels, const PixelArrayLayout& layout, World& world);

// The same mapping into a HostImage, for what works on those (the proxy's averaging); the
// clamped values are counted into *clamped when given.
HostImage HostImageFromArray(const void* pixels, const PixelArrayLayout& layout,
                             uint64_t* clamped = nullptr);

// A world into an array of the world's size: with 4 channels the image, with 1 its alpha
// alone, in the layout's type, encoded as the writers encode files of that type (premultiplied
// when asked). With the array the world was keyed from (source, in source_layout, of the same
// size), every channel the key left as it was given gets the source's own sample. Throws
// std::invalid_argument when the sizes or depths do not match.
void CopyWorldToArray(const World& world, void* pixels, const PixelArrayLayout& layout,
                      const void* source = nullptr,
                      const PixelArrayLayout* source_layout = nullptr);

}  // namespace halvex::cli
