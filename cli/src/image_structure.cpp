/*
 * Walks the headers of TIFF, BMP and OpenEXR files without decoding pixels, and reports sizes or
 * offsets that the file cannot back up. CheckImageStructure opens the path and presents the
 * descriptor as a ByteSource; CheckStructure then picks a walk from the first four bytes. The
 * walks read through a Reader, return a fault sentence or an empty string, and leave the image's
 * sides (for OpenEXR also the memory of one chunk) in a shared StructureReport. Back in
 * CheckImageStructure a fault is thrown first, and then the recorded sizes are held against the
 * limits. Content of an unrecognised format passes without a fault.
 */
#include "halvex/cli/image_structure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

#include "halvex/cli/cli_error.h"

namespace halvex::cli {
namespace {

std::string Text(uint64_t value) { return std::to_string(static_cast<unsigned long long>(value)); }

// Little- or big-endian integers of a ByteSource, each read checked.
class Reader {
public:
    // Keeps a reference to the byte source, so the source must outlive the Reader and whatever
    // holds that Reader.
    Reader(const ByteSource& bytes, bool big_endian) : bytes_(bytes), big_endian_(big_endian) {}

    uint64_t size() const { return bytes_.size(); }
    bool Holds(uint64_t offset, uint64_t count) const {
        // Compares by subtraction because offset + count could wrap around for values taken from a
        // file. With a size of 100, offset 90 and count 20 fail since 20 > 10, while offset 100
        // with count 0 still holds.
        return offset <= size() && count <= size() - offset;
    }
    // Builds the value from the most significant byte down, picking bytes from the front or the
    // back of raw according to the byte order. The little-endian bytes 34 12 (hex) are taken as
    // 12, then 34, giving 0x1234. The width must be at most 8, the size of raw. On a failed read
    // the value is left as the caller set it, so callers that ignore the result rely on their own
    // initial value.
    bool Unsigned(uint64_t offset, int bytes, uint64_t& value) const {
        uint8_t raw[8];
        if (!bytes_.Read(offset, raw, static_cast<std::size_t>(bytes))) return false;
        value = 0;
        for (int i = 0; i < bytes; ++i) {
            const int at = big_endian_ ? i : bytes - 1 - i;
            value = (value << 8) | raw[at];
        }
        return true;
    }
    bool Read(uint64_t offset, void* into, std::size_t count) const {
        return bytes_.Read(offset, into, count);
    }
    bool big_endian() const { return big_endian_; }

private:
    const ByteSource& bytes_;
    bool big_endian_;
};

// ---- TIFF ---------------------------------------------------------------------------------

constexpr uint16_t kImageWidth = 256;
constexpr uint16_t kImageLength = 257;
constexpr uint16_t kStripOffsets = 273;
constexpr uint16_t kStripByteCounts = 279;
constexpr uint16_t kTileOffsets = 324;
constexpr uint16_t kTileByteCounts = 325;
// The count in Walk starts at 0, so 65536 directories pass and one more is a fault.
constexpr int kMaxDirectories = 65536;

// The width of one value in bytes. Directory multiplies it by the count to tell whether the values
// fit inside the entry, and ValueBlocks uses it as its stride.
int TiffTypeBytes(uint64_t type) {
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7:
            return 1;  // byte, ascii, signed byte, undefined
        case 3:
        case 8:
            return 2;  // short, signed short
        case 4:
        case 9:
        case 11:
        case 13:
            return 4;  // long, signed long, float, ifd
        case 5:
        case 10:
        case 12:
        case 16:
        case 17:
        case 18:
            return 8;  // rationals, double, 64-bit
        default:
            return 0;  // unknown types are skipped by the reader too
    }
}

// Where a tag's values lie: inline in the entry or at an offset.
struct TagValues {
    uint64_t type = 0;
    uint64_t count = 0;
    uint64_t at = 0;  // file offset of the first value
    bool present = false;
};

class TiffWalk {
public:
    TiffWalk(const Reader& reader, bool big, StructureReport& report)
        : r_(reader), big_(big), report_(report) {}

    std::string Walk(uint64_t first_directory) {
        std::set<uint64_t> seen;
        uint64_t directory = first_directory;
        // Offset 0 ends the chain. Directory takes the current offset by value and the next one by
        // reference, so the same variable can serve as both: it is overwritten once the entries
        // have been read.
        for (int n = 0; directory != 0; ++n) {
            if (n >= kMaxDirectories)
                return "more than " + Text(kMaxDirectories) + " image directories";
            // An offset already in the set means the chain leads back to a directory walked
            // before, which would otherwise repeat until the directory limit.
            if (!seen.insert(directory).second) return "its image directories form a loop";
            std::string fault = Directory(directory, n, directory);
            if (!fault.empty()) return fault;
        }
        return "";
    }

private:
    // Classic TIFF has a 2-byte entry count, 12-byte entries and 4-byte offsets; BigTIFF has 8, 20
    // and 8. The three helpers below keep one walk valid for both.
    int entry_bytes() const { return big_ ? 20 : 12; }
    int count_bytes() const { return big_ ? 8 : 2; }
    int value_bytes() const { return big_ ? 8 : 4; }

    std::string Directory(uint64_t at, int index, uint64_t& next) {
        const std::string which = "image directory " + Text(static_cast<uint64_t>(index));
        uint64_t entries = 0;
        if (!r_.Unsigned(at, count_bytes(), entries))
            return which + " lies past the end of the file";
        const uint64_t first = at + static_cast<uint64_t>(count_bytes());
        // The division comes first so that the multiplication after it cannot wrap for a huge
        // BigTIFF count. A classic file of 1200 bytes can hold at most 100 entries. The range
        // checked also includes the offset of the next directory, which follows the last entry.
        if (entries > r_.size() / static_cast<uint64_t>(entry_bytes()) ||
            !r_.Holds(first, entries * static_cast<uint64_t>(entry_bytes()) +
                                 static_cast<uint64_t>(value_bytes()))) {
            return which + " claims " + Text(entries) + " entries, more than the file holds";
        }
        TagValues strips, strip_bytes, tiles, tile_bytes;
        for (uint64_t e = 0; e < entries; ++e) {
            const uint64_t entry = first + e * static_cast<uint64_t>(entry_bytes());
            uint64_t tag = 0, type = 0, count = 0;
            // The results of these reads, and of the next-directory read after the loop, can be
            // ignored because the whole table was checked against the file size above.
            r_.Unsigned(entry, 2, tag);
            r_.Unsigned(entry + 2, 2, type);
            r_.Unsigned(entry + 4, big_ ? 8 : 4, count);
            // The value field follows the tag (2 bytes), the type (2) and the count (4, or 8 in
            // BigTIFF), hence 8 or 12.
            const uint64_t value_at = entry + (big_ ? 12 : 8);
            const int type_bytes = TiffTypeBytes(type);
            if (type_bytes == 0) continue;
            // A value takes at least one byte, so a count above the file size cannot be true.
            // Testing it before the multiplication below also keeps that product from growing out
            // of hand.
            if (count > r_.size()) {
                return which + ": tag " + Text(tag) + " claims " + Text(count) +
                       " values, more than the file holds";
            }
            const uint64_t bytes = count * static_cast<uint64_t>(type_bytes);
            TagValues values{type, count, value_at, true};
            // Values that fit in the value field lie in the entry itself; longer ones leave an
            // offset there. In classic TIFF two shorts (4 bytes) are inline, while three shorts (6
            // bytes) are found through the offset, and must then lie within the file.
            if (bytes > static_cast<uint64_t>(value_bytes())) {
                r_.Unsigned(value_at, value_bytes(), values.at);
                if (!r_.Holds(values.at, bytes)) {
                    return which + ": the values of tag " + Text(tag) +
                           " reach past the end of the file";
                }
            }
            if ((tag == kImageWidth || tag == kImageLength) && count == 1) {
                uint64_t size = 0;
                r_.Unsigned(value_at, type_bytes, size);
                int64_t& side = tag == kImageWidth ? report_.width : report_.height;
                // The largest side over all directories is kept, width and height apart, so the
                // reported pair may come from two different directories. The clamp keeps a 64-bit
                // unsigned size from turning negative in the signed report.
                side = std::max(side, static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX)));
            }
            // The arrays are only noted here, since the offsets and sizes are separate tags and
            // can be compared once both have been seen. If a tag occurs twice, the later entry
            // counts.
            if (tag == kStripOffsets) strips = values;
            if (tag == kStripByteCounts) strip_bytes = values;
            if (tag == kTileOffsets) tiles = values;
            if (tag == kTileByteCounts) tile_bytes = values;
        }
        r_.Unsigned(first + entries * static_cast<uint64_t>(entry_bytes()), value_bytes(), next);
        std::string fault = Chunks(strips, strip_bytes, which, "strip");
        if (fault.empty()) fault = Chunks(tiles, tile_bytes, which, "tile");
        return fault;
    }

    // Every strip or tile with data must lie within the file. The two arrays are read in
    // blocks, since a large image may have hundreds of thousands of strips.
    std::string Chunks(const TagValues& offsets, const TagValues& counts, const std::string& which,
                       const char* what) const {
        // With one of the two arrays absent there are no pairs to check, so the directory passes;
        // this is also how a stripped image gets through the tile check and a tiled one through
        // the strip check.
        if (!offsets.present || !counts.present) return "";
        if (offsets.count != counts.count) {
            return which + ": " + Text(offsets.count) + " " + what + " offsets but " +
                   Text(counts.count) + " " + what + " sizes";
        }
        ValueBlocks offset_values(r_, offsets);
        ValueBlocks count_values(r_, counts);
        for (uint64_t i = 0; i < offsets.count; ++i) {
            const uint64_t offset = offset_values.At(i);
            const uint64_t count = count_values.At(i);
            // A size of 0 marks a strip or tile without data, whose offset means nothing and is
            // not checked.
            if (count != 0 && !r_.Holds(offset, count)) {
                return which + ": " + what + " " + Text(i) + " of " + Text(offsets.count) + " (" +
                       Text(count) + " bytes at byte " + Text(offset) +
                       ") reaches past the end of the file (" + Text(r_.size()) + " bytes)";
            }
        }
        return "";
    }

    // The values of one tag, read a block at a time; the tag's values are known to lie within
    // the file.
    class ValueBlocks {
    public:
        ValueBlocks(const Reader& r, const TagValues& values)
            : r_(r), values_(values), bytes_(TiffTypeBytes(values.type)) {}
        // Returns value i, loading a new block when i falls outside the current one. loaded_
        // starts at 0, so the first call loads. The index must be below the tag's count, or the
        // subtraction in Load would wrap.
        uint64_t At(uint64_t i) {
            if (i < first_ || i >= first_ + loaded_) Load(i);
            uint64_t value = 0;
            const uint8_t* raw = block_.data() + (i - first_) * static_cast<uint64_t>(bytes_);
            for (int b = 0; b < bytes_; ++b) {
                const int at = r_.big_endian() ? b : bytes_ - 1 - b;
                value = (value << 8) | raw[at];
            }
            return value;
        }

    private:
        static constexpr uint64_t kBlock = 4096;
        // The block starts at i itself, not at a multiple of kBlock, which suits the ascending
        // walk in Chunks. For 10000 values the loads start at 0, 4096 and 8192, the last one
        // holding 1808 values.
        void Load(uint64_t i) {
            first_ = i;
            loaded_ = std::min<uint64_t>(kBlock, values_.count - i);
            block_.resize(loaded_ * static_cast<uint64_t>(bytes_));
            if (!r_.Read(values_.at + i * static_cast<uint64_t>(bytes_), block_.data(),
                         block_.size())) {
                std::fill(block_.begin(), block_.end(), uint8_t{0});
            }
        }
        const Reader& r_;
        TagValues values_;
        int bytes_;
        uint64_t first_ = 0;
        uint64_t loaded_ = 0;
        std::vector<uint8_t> block_;
    };

    const Reader& r_;
    bool big_;
    StructureReport& report_;
};

std::string TiffFault(const ByteSource& bytes, bool big_endian, StructureReport& report) {
    const Reader reader(bytes, big_endian);
    uint64_t version = 0;
    // If the file is too short for this read, version stays 0 and falls through to the empty
    // result at the end.
    reader.Unsigned(2, 2, version);
    uint64_t first = 0;
    if (version == 42) {
        if (!reader.Unsigned(4, 4, first)) return "the TIFF header is cut short";
        return TiffWalk(reader, false, report).Walk(first);
    }
    if (version == 43) {
        uint64_t offset_bytes = 0;
        // BigTIFF states the width of its offsets at byte 4. The walk reads 8-byte offsets, so
        // another width is refused; the first directory's offset is at byte 8, against byte 4 in
        // classic TIFF.
        if (!reader.Unsigned(4, 2, offset_bytes) || offset_bytes != 8 ||
            !reader.Unsigned(8, 8, first)) {
            return "the BigTIFF header is not sound";
        }
        return TiffWalk(reader, true, report).Walk(first);
    }
    return "";  // not a TIFF the library reads either
}

// ---- BMP ----------------------------------------------------------------------------------

// OpenImageIO's BMP reader decodes a run-length compressed file by the compression field alone:
// one whose pixels are not of the size that compression is defined for (8 bits for RLE8, 4 for
// RLE4) makes it read outside its buffers and crash.
std::string BmpFault(const ByteSource& bytes, StructureReport& report) {
    const Reader r(bytes, false);
    uint64_t header_size = 0;
    // The header size follows the 14-byte file header. The field positions used below belong to
    // the layout of 40 bytes or more, so a shorter, older header is left alone.
    if (!r.Unsigned(14, 4, header_size) || header_size < 40) return "";  // the reader decides
    uint64_t width = 0, height = 0, bits = 0, compression = 0;
    if (!r.Unsigned(18, 4, width) || !r.Unsigned(22, 4, height) || !r.Unsigned(28, 2, bits) ||
        !r.Unsigned(30, 4, compression)) {
        return "its BMP header is cut short";
    }
    // Height is negative for rows stored top to bottom.
    report.width = static_cast<int32_t>(width);
    // Widening to 64 bits before abs matters for the lowest 32-bit value: -2147483648 has no
    // positive counterpart in 32 bits but becomes 2147483648 here.
    report.height = std::abs(static_cast<int64_t>(static_cast<int32_t>(height)));
    constexpr uint64_t kRle8 = 1, kRle4 = 2;
    if ((compression == kRle8 && bits != 8) || (compression == kRle4 && bits != 4)) {
        return "its pixels are " + Text(bits) + "-bit, which " +
               (compression == kRle8 ? "RLE8" : "RLE4") + " compression cannot hold";
    }
    return "";
}

// ---- OpenEXR ------------------------------------------------------------------------------

constexpr uint32_t kExrMagic = 20000630;
constexpr uint32_t kExrTiled = 0x200;
constexpr uint32_t kExrMultiPart = 0x1000;
// Counted over all parts of a file together, not per part.
constexpr int kMaxExrAttributes = 100000;

// A zero-terminated name at offset of at most max_length characters.
bool ExrName(const Reader& r, uint64_t& offset, std::size_t max_length, std::string& name) {
    name.clear();
    // The loop reads up to max_length + 1 bytes, leaving room for the terminator after a name of
    // full length. The offset moves past the terminator on success and stays put on failure:
    // reading "int" at offset 20 leaves it at 24.
    for (std::size_t i = 0; i <= max_length; ++i) {
        uint8_t c = 0;
        if (!r.Read(offset + i, &c, 1)) return false;
        if (c == 0) {
            offset += i + 1;
            return true;
        }
        name.push_back(static_cast<char>(c));
    }
    return false;
}

// OpenEXR's reader reads its known attribute types by their own layout, not by the size the
// file gives: fixed-size values always take their size, a channel list runs to its empty name,
// a preview to its pixels. The walk below follows it, so that it sees the header the library
// will see.
int ExrFixedSize(const std::string& type) {
    static const std::pair<const char*, int> kSizes[] = {{"box2i", 16},
                                                         {"box2f", 16},
                                                         {"compression", 1},
                                                         {"lineOrder", 1},
                                                         {"envmap", 1},
                                                         {"deepImageState", 1},
                                                         {"double", 8},
                                                         {"float", 4},
                                                         {"int", 4},
                                                         {"rational", 8},
                                                         {"tiledesc", 9},
                                                         {"timecode", 8},
                                                         {"v2i", 8},
                                                         {"v2f", 8},
                                                         {"v2d", 16},
                                                         {"v3i", 12},
                                                         {"v3f", 12},
                                                         {"v3d", 24},
                                                         {"m33f", 36},
                                                         {"m33d", 72},
                                                         {"m44f", 64},
                                                         {"m44d", 128},
                                                         {"chromaticities", 32},
                                                         {"keycode", 28}};
    for (const auto& [name, size] : kSizes) {
        if (type == name) return size;
    }
    // No fixed size: ExrValue then goes by the size the file states, except for channel lists and
    // previews, which it walks itself.
    return -1;
}

// What a part's header says of its chunks and pixels.
struct ExrPart {
    // -1 stands for a missing chunkCount, in which case Chunks() works the number out from the
    // data window.
    int64_t chunk_count = -1;
    // Both corners are inclusive, so 0 to 1919 is 1920 wide, and the initial values give an empty
    // window of 0 by 0.
    int64_t window[4] = {0, 0, -1, -1};  // xmin, ymin, xmax, ymax
    bool has_window = false;
    uint64_t compression = 0;
    uint64_t tile_width = 0;
    uint64_t tile_height = 0;
    bool tiled = false;
    uint64_t pixel_bytes = 0;  // of all channels

    int64_t Width() const { return window[2] - window[0] + 1; }
    int64_t Height() const { return window[3] - window[1] + 1; }
    uint64_t LinesPerChunk() const {
        // none, rle, zips 1; zip, pxr24 16; piz, b44, b44a, dwaa 32; dwab 256.
        const uint64_t lines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
        // The table is indexed by the file's compression byte; the bound keeps an unknown value
        // from reading past it and counts such a chunk as one line.
        return compression < 10 ? lines[compression] : 1;
    }
    // The fewest offsets the part's table can hold (the top level of a tiled part alone).
    uint64_t Chunks() const {
        // A stated count wins over the computed one. Otherwise partial chunks are rounded up: 1080
        // lines under zip (16 per chunk) need 68 chunks, and 1920 x 1080 in 64 x 64 tiles needs 30
        // x 17 = 510.
        if (chunk_count >= 0) return static_cast<uint64_t>(chunk_count);
        if (!has_window || Width() <= 0 || Height() <= 0) return 0;
        const auto width = static_cast<uint64_t>(Width());
        const auto height = static_cast<uint64_t>(Height());
        if (tiled) {
            // Guards the divisions below against a tile side of zero.
            if (tile_width == 0 || tile_height == 0) return 0;
            return ((width + tile_width - 1) / tile_width) *
                   ((height + tile_height - 1) / tile_height);
        }
        return (height + LinesPerChunk() - 1) / LinesPerChunk();
    }
};

bool SignedInt(const Reader& r, uint64_t at, int64_t& value) {
    uint64_t raw = 0;
    if (!r.Unsigned(at, 4, raw)) return false;
    // The 32 bits are reinterpreted as signed before widening, so 0xffffffff becomes -1 rather
    // than 4294967295.
    value = static_cast<int32_t>(static_cast<uint32_t>(raw));
    return true;
}

// Reads one attribute's value at `at` as OpenEXR would and moves past it; a fault or empty.
std::string ExrValue(const Reader& r, const std::string& name, const std::string& type,
                     uint64_t& at, uint64_t size, ExrPart& part) {
    // The results of the reads for the fixed-size types can be ignored: a value that runs past the
    // end leaves its field as it was and is then reported by the size check at the end of this
    // function.
    if (name == "chunkCount" && type == "int") SignedInt(r, at, part.chunk_count);
    if (name == "dataWindow" && type == "box2i") {
        part.has_window = true;
        for (int i = 0; i < 4; ++i) SignedInt(r, at + 4 * static_cast<uint64_t>(i), part.window[i]);
    }
    if (name == "compression" && type == "compression") r.Unsigned(at, 1, part.compression);
    if (name == "tiles" && type == "tiledesc") {
        part.tiled = true;
        r.Unsigned(at, 4, part.tile_width);
        r.Unsigned(at + 4, 4, part.tile_height);
    }
    if (name == "type" && type == "string") {
        // Sixteen characters are enough to tell the two names apart from others: a longer value is
        // cut to 16 and so equals neither of them. The caller has already checked that size bytes
        // are there.
        std::string kind(static_cast<std::size_t>(std::min<uint64_t>(size, 16)), '\0');
        r.Read(at, kind.data(), kind.size());
        if (kind == "tiledimage" || kind == "deeptile") part.tiled = true;
    }
    if (type == "chlist") {
        std::string channel;
        // Starts the sum afresh, so that a second channel list in the same header replaces the
        // first instead of adding to it.
        part.pixel_bytes = 0;
        for (int n = 0;; ++n) {
            if (!ExrName(r, at, 255, channel))
                return "the channel list of \"" + name + "\" is cut short";
            if (channel.empty()) return "";
            uint64_t pixel_type = 0;
            if (n >= 100000 || !r.Unsigned(at, 4, pixel_type) || !r.Holds(at, 16)) {
                return "the channel list of \"" + name + "\" is cut short";
            }
            // Pixel type 1 is half, at 2 bytes; the others count as 4. Four half channels make 8
            // bytes per pixel. The 16 bytes stepped over hold the pixel type and the channel's
            // remaining fields.
            part.pixel_bytes += pixel_type == 1 ? 2 : 4;
            at += 16;
        }
    }
    if (type == "preview") {
        uint64_t width = 0, height = 0;
        // The product of two 32-bit sides fits in 64 bits, and it is compared with a quarter of
        // the file size before being multiplied by 4. A 100 x 50 preview takes 8 + 20000 bytes.
        if (!r.Unsigned(at, 4, width) || !r.Unsigned(at + 4, 4, height) ||
            width * height > r.size() / 4 || !r.Holds(at + 8, width * height * 4)) {
            return "its preview image claims more than the file holds";
        }
        at += 8 + width * height * 4;
        return "";
    }
    const int fixed = ExrFixedSize(type);
    const uint64_t taken = fixed >= 0 ? static_cast<uint64_t>(fixed) : size;
    if (!r.Holds(at, taken)) {
        return "attribute \"" + name + "\" claims " + Text(taken) +
               " bytes, more than the file holds (" + Text(r.size()) + " bytes)";
    }
    at += taken;
    return "";
}

std::string ExrFault(const ByteSource& bytes, StructureReport& report) {
    const Reader r(bytes, false);
    uint64_t flags = 0;
    if (!r.Unsigned(4, 4, flags)) return "the OpenEXR header is cut short";
    const bool multi_part = (flags & kExrMultiPart) != 0;
    // The first header follows the 4-byte magic number and the 4-byte flags.
    uint64_t at = 8;
    uint64_t chunks = 0;  // the offsets the parts' tables hold
    int attributes = 0;
    for (int index = 0;; ++index) {
        std::string name, type;
        ExrPart part;
        // The tiled flag speaks for a single-part file; the parts of a multi-part file become
        // tiled through their own "tiles" or "type" attribute in ExrValue.
        part.tiled = !multi_part && (flags & kExrTiled) != 0;
        bool empty_header = true;
        for (;;) {
            if (!ExrName(r, at, 255, name)) {
                return "header " + Text(static_cast<uint64_t>(index)) +
                       " is cut short or has an over-long name";
            }
            if (name.empty()) break;
            empty_header = false;
            if (++attributes > kMaxExrAttributes) {
                return "more than " + Text(kMaxExrAttributes) + " header attributes";
            }
            uint64_t size = 0;
            if (!ExrName(r, at, 255, type) || !r.Unsigned(at, 4, size)) {
                return "attribute \"" + name + "\" is cut short";
            }
            at += 4;
            // Tested against the stated size even where ExrValue then takes a fixed one, since
            // ExrValue reads string values on the strength of this check.
            if (size > 0x7fffffffu || !r.Holds(at, size)) {
                return "attribute \"" + name + "\" claims " + Text(size) +
                       " bytes, more than the file holds (" + Text(r.size()) + " bytes)";
            }
            std::string fault = ExrValue(r, name, type, at, size, part);
            if (!fault.empty()) return fault;
        }
        // The header list of a multi-part file ends with an empty header, that is, a lone zero
        // byte where the next attribute name would start. This must come before the part is
        // evaluated, as that header describes no part.
        if (empty_header && multi_part && index > 0) break;
        if (part.chunk_count < -1) return "attribute \"chunkCount\" is negative";
        // Evaluated after the whole header has been read, because window, compression, tiles and
        // channels may come in whatever order the file lists them.
        if (part.has_window) {
            report.width = std::max(report.width, part.Width());
            report.height = std::max(report.height, part.Height());
            // What the library allocates to decode one chunk of lines before any pixel is read.
            if (part.Width() > 0) {
                const uint64_t lines =
                    part.tiled ? std::max<uint64_t>(part.tile_height, 1) : part.LinesPerChunk();
                const uint64_t width = part.tiled ? std::max<uint64_t>(part.tile_width, 1)
                                                  : static_cast<uint64_t>(part.Width());
                // For a part 1920 pixels wide under zip with 8 bytes per pixel this is 1920 x 16 x
                // 8 = 245760 bytes. The largest part decides.
                report.chunk_bytes = std::max(report.chunk_bytes, width * lines * part.pixel_bytes);
            }
        }
        const uint64_t part_chunks = part.Chunks();
        // An offset takes 8 bytes, so a file cannot hold more than size / 8 of them. Testing the
        // part's count alone first keeps the sum from wrapping, and the bounded total keeps chunks
        // * 8 below from wrapping too.
        if (part_chunks > r.size() / 8 || chunks + part_chunks > r.size() / 8) {
            return "its image claims " + Text(part_chunks) +
                   " chunks, whose offsets alone are more than the file holds (" + Text(r.size()) +
                   " bytes)";
        }
        chunks += part_chunks;
        if (!multi_part) break;
    }
    // After the headers, at stands where the offset tables begin, one after the other for all
    // parts. 68 chunks need 544 bytes from there.
    if (!r.Holds(at, chunks * 8)) {
        return "its offset tables (" + Text(chunks) + " chunks) reach past the end of the file";
    }
    return "";
}

}  // namespace

bool MemoryBytes::Read(uint64_t offset, void* into, std::size_t count) const {
    if (offset > size_ || count > size_ - offset) return false;
    // memcpy must not be given a null pointer even for zero bytes, so an empty read skips it.
    if (count > 0) std::memcpy(into, data_ + offset, count);
    return true;
}

StructureReport CheckStructure(const ByteSource& bytes) {
    StructureReport report;
    uint8_t head[4] = {0, 0, 0, 0};
    // Fewer than four bytes identify no format, and the report goes back without a fault.
    if (!bytes.Read(0, head, 4)) return report;
    // Assembled byte by byte in little-endian order, the order in which OpenEXR stores its magic
    // number, so the result does not depend on the machine.
    const uint32_t magic = uint32_t{head[0]} | uint32_t{head[1]} << 8 | uint32_t{head[2]} << 16 |
                           uint32_t{head[3]} << 24;
    if (head[0] == 'I' && head[1] == 'I') {
        report.fault = TiffFault(bytes, false, report);
    } else if (head[0] == 'M' && head[1] == 'M') {
        report.fault = TiffFault(bytes, true, report);
    } else if (magic == kExrMagic) {
        report.fault = ExrFault(bytes, report);
    } else if (head[0] == 'B' && head[1] == 'M') {
        report.fault = BmpFault(bytes, report);
    }
    return report;
}

namespace {

class FileBytes final : public ByteSource {
public:
    // Borrows the descriptor: the caller keeps it open while reads go on and closes it afterwards.
    FileBytes(int fd, uint64_t size) : fd_(fd), size_(size) {}
    uint64_t size() const override { return size_; }
    bool Read(uint64_t offset, void* into, std::size_t count) const override {
        if (offset > size_ || count > size_ - offset) return false;
        auto* out = static_cast<uint8_t*>(into);
        while (count > 0) {
            // pread takes an explicit offset and leaves the descriptor's own position alone. It
            // may return fewer bytes than asked for, hence the loop; an interrupted call is
            // repeated, and 0 means that the file ends before the size recorded when it was
            // opened.
            const ssize_t got = ::pread(fd_, out, count, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            out += got;
            offset += static_cast<uint64_t>(got);
            count -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    int fd_;
    uint64_t size_;
};

}  // namespace

void CheckImageStructure(const std::string& path, const ImageLimits& limits) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;  // the reader says why it cannot open the file
    struct stat info {};
    StructureReport report;
    // Only a regular file has a size to check offsets against. For a pipe or a device the report
    // stays empty and nothing is read from it.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        report = CheckStructure(FileBytes(fd, static_cast<uint64_t>(info.st_size)));
    }
    ::close(fd);
    // The descriptor is closed before the throws from here on, so they do not leak it.
    if (!report.fault.empty()) throw ImageError(path + ": damaged file: " + report.fault);
    // The limits on the sides apply once both are positive; a BMP whose stored width is negative,
    // for example, skips them.
    if (report.width > 0 && report.height > 0) {
        CheckImageSides(path, report.width, report.height, limits);
    }
    if (report.chunk_bytes > limits.max_working_bytes) {
        // The shift by 20 turns bytes into whole MiB, rounding down.
        throw ImageError(path + ": decoding one chunk of it would take " +
                         Text(report.chunk_bytes >> 20) + " MiB, more than the memory limit");
    }
}

}  // namespace halvex::cli
