/*
 * Builds small PNG files byte by byte in memory and compares the fault text for them with the
 * exact words expected, where an empty text means nothing to report. The helpers build on one
 * another: chunks are made from big-endian numbers, data and a CRC, then joined behind the
 * signature, and the result is handed over as a stream. Most cases start from one sound 2 x 1
 * image that is cut, altered or given a wrong chunk. The last test uses a real file instead,
 * because there the fault arrives as an exception that carries the path and an exit code.
 */
#include "halvex/cli/png_structure.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "halvex/cli/cli_error.h"

namespace halvex::cli {
namespace {

// PNG stores integers with the most significant byte first. The shifts give that order on any
// host: 320 (0x140) becomes 00 00 01 40.
std::string BigEndian(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// One chunk with its length and a CRC that matches.
std::string Chunk(const std::string& type, const std::string& data) {
    // The CRC covers the type and the data but not the length, so these two are joined before it
    // is computed.
    const std::string body = type + data;
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    // The length counts the data alone; a whole chunk is 12 bytes longer than its data.
    return BigEndian(static_cast<uint32_t>(data.size())) + body +
           BigEndian(static_cast<uint32_t>(crc));
}

// The data is 4 + 4 + 1 + 1 + 3 = 13 bytes and the chunk 25, so after the 8-byte signature the
// next chunk starts at byte 33, the offset used in the expected texts. Depth and colour are passed
// as numbers, not as digit characters.
std::string Header(uint32_t width, uint32_t height, char depth, char colour) {
    return Chunk("IHDR",
                 BigEndian(width) + BigEndian(height) + depth + colour + std::string(3, '\0'));
}

// The compressed rows of a 2 x 1 8-bit RGB image: a filter byte, then two pixels.
std::string Pixels() {
    // The length is given because the text starts with a zero byte, which would otherwise end it
    // at once.
    const std::string rows("\0\1\2\3\4\5\6", 7);
    // Holds the room available before compress() and the bytes used after it, hence the resize
    // below.
    uLongf size = compressBound(rows.size());
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size,
             reinterpret_cast<const Bytef*>(rows.data()), rows.size());
    packed.resize(size);
    return Chunk("IDAT", packed);
}

const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
const std::string kEnd = Chunk("IEND", "");

std::string FaultOf(const std::string& bytes) {
    std::istringstream in(bytes);
    return PngStructureFault(in);
}

TEST(PngStructure, SoundFilesAndOtherFormatsPass) {
    const std::string sound = kSignature + Header(2, 1, 8, 2) + Pixels() + kEnd;
    EXPECT_EQ(FaultOf(sound), "");
    // A reader drops an ancillary chunk whose CRC fails and reads on; bytes after IEND are ignored.
    std::string text = Chunk("tEXt", std::string("Comment\0hi", 10));
    // The last byte of a chunk belongs to its CRC, so the data stays intact and only the check
    // fails.
    text[text.size() - 1] ^= 1;
    EXPECT_EQ(FaultOf(kSignature + Header(2, 1, 8, 2) + text + Pixels() + kEnd + "junk"), "");
    EXPECT_EQ(FaultOf("GIF89a, not ours to judge"), "");
    EXPECT_EQ(FaultOf(""), "");
}

TEST(PngStructure, NamesWhatStopsAReaderAndWhere) {
    const std::string header = Header(2, 1, 8, 2);  // bytes 8 to 33
    const std::string pixels = Pixels();            // from byte 33
    const std::string sound = kSignature + header + pixels + kEnd;
    // Worked out from the chunk, since the compressed size is up to zlib.
    const std::string pixels_end = std::to_string(33 + pixels.size());
    std::string flipped = sound;
    // Skips 4 bytes of length and 4 of type, then one of data. This is the second byte of the zlib
    // header, yet the CRC is the fault expected.
    flipped[33 + 9] ^= 0x10;  // a byte of the compressed rows

    struct Case {
        std::string bytes;
        std::string fault;
    } cases[] = {
        {kSignature.substr(0, 5), "the file ends after 5 bytes, inside the PNG signature"},
        {sound.substr(0, 33 + 3),
         "the file ends at byte 36, inside the head of the chunk at byte 33"},
        {sound.substr(0, 33 + 10),
         "the file ends at byte 43, inside chunk IDAT (bytes 33 to " + pixels_end + ")"},
        {sound.substr(0, 33 + pixels.size() - 2),
         "the file ends at byte " + std::to_string(33 + pixels.size() - 2) +
             ", inside chunk IDAT (bytes 33 to " + pixels_end + ")"},
        {kSignature + header + pixels,
         "the file ends at byte " + pixels_end + " without an IEND chunk"},
        {flipped, "chunk IDAT at byte 33 is damaged: its CRC does not match its data"},
        {kSignature + pixels + kEnd, "the first chunk is IDAT, not IHDR"},
        {kSignature + header + Chunk("ab1d", "") + pixels + kEnd,
         "the chunk at byte 33 has no chunk name (bytes 61 62 31 64)"},
        {kSignature + header + Chunk("ABCD", "") + pixels + kEnd,
         "chunk ABCD at byte 33 is a critical chunk that PNG readers do not know"},
        {kSignature + header + kEnd,
         "no IDAT chunk before IEND at byte 33: the file holds no pixels"},
        {kSignature + header + Chunk("IDAT", "not zlib") + kEnd,
         "the pixels in the IDAT chunks do not start as a zlib stream"},
        {kSignature + Header(0, 1, 8, 2) + pixels + kEnd, "IHDR gives a size of 0 x 1 pixels"},
        {kSignature + Header(2000000, 1, 8, 2) + pixels + kEnd,
         "IHDR gives 2000000 x 1 pixels, more than libpng reads (1000000 a side)"},
        {kSignature + Header(2, 1, 4, 2) + pixels + kEnd,
         "IHDR gives colour type 2 with 4 bits, which is no PNG pixel format"},
        {kSignature + Header(2, 1, 8, 3) + pixels + kEnd,
         "the palette image has no PLTE chunk before its pixels at byte 33"},
    };
    for (const Case& c : cases) EXPECT_EQ(FaultOf(c.bytes), c.fault);
}

TEST(PngStructure, TheCheckNamesTheFile) {
    const std::string path = ::testing::TempDir() + "halvex_cut.png";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // check opens it.
    std::ofstream(path, std::ios::binary) << kSignature + Header(2, 1, 8, 2);
    try {
        CheckPngStructure(path);
        ADD_FAILURE() << "a PNG without pixels passed";
    } catch (const CliError& error) {
        EXPECT_EQ(error.code(), ExitCode::kImageError);
        EXPECT_EQ(std::string(error.what()),
                  path + ": not a readable PNG: the file ends at byte 33 without an IEND chunk");
    }
    std::remove(path.c_str());
}

}  // namespace
}  // namespace halvex::cli
