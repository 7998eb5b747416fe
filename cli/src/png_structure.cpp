/*
 * Walks a PNG stream chunk by chunk, without decoding its pixels, and describes the first
 * structural fault it meets as a sentence; an empty string means none was found. PngStructureFault
 * reads each chunk's head, data and CRC in order and carries forward what later chunks are judged
 * by: the header bytes, whether a palette or pixels have come, and the first two bytes of pixel
 * data. CheckPngStructure turns a fault into an ImageError that names the file.
 */
#include "halvex/cli/png_structure.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "halvex/cli/cli_error.h"

namespace halvex::cli {
namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr uint32_t kLargestChunk = 0x7fffffff;
// libpng refuses a wider or taller image unless its caller raises the limit; OpenImageIO does not.
constexpr uint32_t kLibpngSideLimit = 1000000;

// Each byte is widened to uint32_t before its shift; as a plain int, a first byte of 0x80 or more
// would reach the sign bit. The bytes 00 00 00 0d give 13.
uint32_t BigEndian32(const unsigned char* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
           uint32_t{bytes[3]};
}

// A short read is no error here: gcount tells how many bytes came, and callers compare it with
// what they asked for to locate the end of the file.
std::size_t ReadUpTo(std::istream& in, unsigned char* to, std::size_t count) {
    in.read(reinterpret_cast<char*>(to), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(in.gcount());
}

bool IsChunkName(const unsigned char* type) {
    return std::all_of(type, type + 4, [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

// The name as it stands, or its bytes in hex when they are not a chunk name.
std::string NameOf(const unsigned char* type) {
    if (IsChunkName(type)) return std::string(reinterpret_cast<const char*>(type), 4);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%02x %02x %02x %02x", type[0], type[1], type[2], type[3]);
    return std::string("bytes ") + hex;
}

// Needs all 13 bytes of IHDR data: width, height, then one byte each for depth, colour type,
// compression, filter and interlace. Returns the first fault, or an empty string.
std::string HeaderFault(const unsigned char* field) {
    const uint32_t width = BigEndian32(field);
    const uint32_t height = BigEndian32(field + 4);
    const int depth = field[8], colour = field[9];
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width == 0 || height == 0) return "IHDR gives a size of " + size;
    if (width > kLibpngSideLimit || height > kLibpngSideLimit) {
        return "IHDR gives " + size + ", more than libpng reads (" +
               std::to_string(kLibpngSideLimit) + " a side)";
    }
    // The bit depths each colour type allows.
    static constexpr std::array<std::array<int, 5>, 7> kDepths = {{
        {1, 2, 4, 8, 16},  // grey
        {},
        {8, 16},       // RGB
        {1, 2, 4, 8},  // palette
        {8, 16},       // grey and alpha
        {},
        {8, 16},  // RGBA
    }};
    // The colour test comes first because it guards the index into kDepths. Shorter rows are
    // padded with zeros, so without depth > 0 a depth of 0 would be found in the RGB row {8, 16,
    // 0, 0, 0} and pass.
    const bool known =
        colour < 7 && depth > 0 &&
        std::find(kDepths[colour].begin(), kDepths[colour].end(), depth) != kDepths[colour].end();
    if (!known) {
        return "IHDR gives colour type " + std::to_string(colour) + " with " +
               std::to_string(depth) + " bits, which is no PNG pixel format";
    }
    if (field[10] != 0) return "IHDR names compression method " + std::to_string(field[10]);
    if (field[11] != 0) return "IHDR names filter method " + std::to_string(field[11]);
    if (field[12] > 1) return "IHDR names interlace method " + std::to_string(field[12]);
    return "";
}

// The first two bytes of the pixels' zlib stream: deflate, a window PNG allows, a check that
// holds.
bool IsZlibHeader(const unsigned char* head) {
    // The two bytes, read as one big-endian number, must divide by 31. For 78 9c the low four bits
    // of 78 are 8 (deflate), the high four are 7 (a 32 KiB window), and 0x789c is 30876, which is
    // 31 * 996.
    return (head[0] & 0x0f) == 8 && (head[0] >> 4) <= 7 && (head[0] * 256 + head[1]) % 31 == 0;
}

}  // namespace

std::string PngStructureFault(std::istream& in) {
    unsigned char signature[8];
    const std::size_t signature_bytes = ReadUpTo(in, signature, 8);
    // Only the bytes that came are compared. An empty stream or another kind of file reports no
    // fault, while a file holding just the first three signature bytes passes on to be reported as
    // cut short.
    if (signature_bytes == 0 || std::memcmp(signature, kSignature, signature_bytes) != 0) return "";
    if (signature_bytes < 8) {
        return "the file ends after " + std::to_string(signature_bytes) +
               " bytes, inside the PNG signature";
    }

    uint64_t at = 8;  // where the current chunk starts
    bool header_seen = false, palette_seen = false, pixels_seen = false;
    int colour_type = 0;
    unsigned char header[13] = {};
    unsigned char zlib_head[2] = {};
    std::size_t zlib_head_bytes = 0;
    // Chunk data passes through this one block, so memory use does not grow with the length a
    // chunk claims.
    std::vector<unsigned char> block(64 * 1024);
    for (;;) {
        unsigned char head[8];
        const std::size_t head_bytes = ReadUpTo(in, head, 8);
        // Ending exactly between two chunks is still a fault, since the only faultless way out of
        // this loop is an IEND chunk.
        if (head_bytes == 0)
            return "the file ends at byte " + std::to_string(at) + " without an IEND chunk";
        if (head_bytes < 8) {
            return "the file ends at byte " + std::to_string(at + head_bytes) +
                   ", inside the head of the chunk at byte " + std::to_string(at);
        }
        const uint32_t length = BigEndian32(head);
        const unsigned char* type = head + 4;
        const std::string name = NameOf(type);
        const std::string where = " at byte " + std::to_string(at);
        if (!IsChunkName(type)) return "the chunk" + where + " has no chunk name (" + name + ")";
        if (length > kLargestChunk) {
            return "chunk " + name + where + " claims " + std::to_string(length) +
                   " bytes, more than a chunk may hold";
        }
        if (!header_seen && name != "IHDR") return "the first chunk is " + name + ", not IHDR";

        // The 12 bytes are the length, the name and the CRC, four each: an IHDR of 13 bytes at 8
        // ends at 33. The sum is 64-bit, so large lengths do not wrap.
        const uint64_t end = at + 12 + length;
        const auto ends_inside = [&](uint64_t last) {
            return "the file ends at byte " + std::to_string(last) + ", inside chunk " + name +
                   " (bytes " + std::to_string(at) + " to " + std::to_string(end) + ")";
        };
        // The CRC covers the name and the data but not the length, so it starts from the name and
        // grows with each block.
        uLong crc = crc32(0L, type, 4);
        uint64_t read = 0;
        while (read < length) {
            const std::size_t wanted =
                static_cast<std::size_t>(std::min<uint64_t>(length - read, block.size()));
            const std::size_t got = ReadUpTo(in, block.data(), wanted);
            crc = crc32(crc, block.data(), static_cast<uInt>(got));
            // The copy stops at 13 bytes even when the chunk claims more; its length is judged
            // once the chunk has been read.
            if (name == "IHDR" && read < sizeof header) {
                std::memcpy(header + read, block.data(),
                            std::min<uint64_t>(got, sizeof header - read));
            }
            // The two bytes are gathered across chunks, because a PNG may split its pixel stream
            // anywhere: one IDAT can hold a single byte and the next the rest.
            if (name == "IDAT" && zlib_head_bytes < 2) {
                const std::size_t more = std::min<std::size_t>(got, 2 - zlib_head_bytes);
                std::memcpy(zlib_head + zlib_head_bytes, block.data(), more);
                zlib_head_bytes += more;
            }
            read += got;
            if (got < wanted) return ends_inside(at + 8 + read);
        }
        unsigned char stored_crc[4];
        const std::size_t crc_bytes = ReadUpTo(in, stored_crc, 4);
        if (crc_bytes < 4) return ends_inside(at + 8 + length + crc_bytes);
        // A reader drops an ancillary chunk whose CRC fails, with a warning; a critical one stops
        // it.
        const bool critical = (type[0] & 0x20) == 0;
        if (critical && BigEndian32(stored_crc) != crc) {
            return "chunk " + name + where + " is damaged: its CRC does not match its data";
        }

        if (name == "IHDR") {
            if (header_seen) return "a second IHDR chunk" + where;
            // Must come before HeaderFault, which reads all 13 bytes; a shorter chunk would leave
            // some of them at their initial zero.
            if (length != 13) return "IHDR holds " + std::to_string(length) + " bytes, not 13";
            header_seen = true;
            colour_type = header[9];
            if (std::string fault = HeaderFault(header); !fault.empty()) return fault;
        } else if (name == "PLTE") {
            palette_seen = true;
        } else if (name == "IDAT") {
            // Colour type 3 is the palette kind, whose pixels are indices into PLTE. The other
            // kinds may go without one.
            if (colour_type == 3 && !palette_seen) {
                return "the palette image has no PLTE chunk before its pixels" + where;
            }
            pixels_seen = true;
        } else if (name == "IEND") {
            if (!pixels_seen)
                return "no IDAT chunk before IEND" + where + ": the file holds no pixels";
            // Judged only here, when every IDAT has been seen. Fewer than two bytes means that the
            // IDAT chunks were empty or held one byte in all.
            if (zlib_head_bytes < 2 || !IsZlibHeader(zlib_head)) {
                return "the pixels in the IDAT chunks do not start as a zlib stream";
            }
            // The walk ends at IEND, so bytes after it are not looked at.
            return "";
        } else if (critical) {
            return "chunk " + name + where + " is a critical chunk that PNG readers do not know";
        }
        // The stream already stands here, after the CRC; at only keeps the position for messages
        // and for the next chunk's end.
        at = end;
    }
}

void CheckPngStructure(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened passes without an exception, so returning normally does not
    // prove that the file can be read.
    if (!in) return;
    const std::string fault = PngStructureFault(in);
    if (!fault.empty()) throw ImageError(path + ": not a readable PNG: " + fault);
}

}  // namespace halvex::cli
