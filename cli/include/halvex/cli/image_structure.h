// A look at a TIFF's, an OpenEXR file's or a BMP's layout before the image libraries read it
// (PNG files have png_structure.h). Debian's libraries trust what a file says of itself: a TIFF
// whose strips or tiles reach past the end of the file can crash the strip decoder, an EXR
// header may claim gigabytes that the reader allocates before finding the file is 40 bytes
// long, and a BMP whose compression does not fit its pixel size crashes its reader. Such files
// are refused here, and so are sizes beyond our limits, before any reader allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "halvex/cli/image_limits.h"

namespace halvex::cli {

// Random access to a file's bytes.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // False when the bytes [offset, offset + count) are not all there.
    virtual bool Read(uint64_t offset, void* into, std::size_t count) const = 0;
};

class MemoryBytes final : public ByteSource {
public:
    MemoryBytes(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    uint64_t size() const override { return size_; }
    bool Read(uint64_t offset, void* into, std::size_t count) const override;

private:
    const uint8_t* data_;
    std::size_t size_;
};

struct StructureReport {
    std::string fault;  // what is wrong with the layout, in a few words; empty when nothing is
    // The largest image the file's headers claim, so that sizes beyond our limits are refused
    // before a reader allocates for them.
    int64_t width = 0;
    int64_t height = 0;
    // The most a reader allocates to decode one chunk (an OpenEXR file's lines or tile).
    uint64_t chunk_bytes = 0;
};

// Files other than TIFF, OpenEXR and BMP are not looked at.
StructureReport CheckStructure(const ByteSource& bytes);
inline std::string FindStructureFault(const ByteSource& bytes) {
    return CheckStructure(bytes).fault;
}

// Throws CliError (image error) naming the file when its layout is faulty or it claims an
// image beyond the limits' side.
void CheckImageStructure(const std::string& path, const ImageLimits& limits);

}  // namespace halvex::cli
