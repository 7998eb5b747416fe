// Image files through OpenImageIO, as a compositor's plates: a data window placed in a display
// window, channels found by name, one part of several keyed and the rest carried along, and the
// file's own values kept wherever the key leaves a pixel alone.
//
// 8-bit files keyed as stored become 8-bit images, everything else 16-bit ones; alpha follows
// each format's convention (straight in PNG, associated in EXR and TIFF unless the file says
// otherwise) and is converted to the straight colour the effect works on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "halvex/cli/files_in_flight.h"
#include "halvex/cli/host_image.h"
#include "halvex/cli/image_limits.h"
#include "halvex/cli/key_space.h"
#include "halvex/cli/row_work.h"
#include "halvex/cli/spare_buffers.h"

namespace halvex::cli {

// The data window (the pixels the file holds) and the display window (the frame they belong
// to), both in the display window's pixel coordinates, as compositors give them.
struct PlateWindows {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t display_x = 0;
    int32_t display_y = 0;
    int32_t display_width = 0;
    int32_t display_height = 0;

    bool data_is_display() const {
        return x == display_x && y == display_y && width == display_width &&
               height == display_height;
    }
};

struct ReadOptions {
    std::string part;                      // a part's name or index; empty: the first with R, G, B
    KeySpace key_space = KeySpace::kAuto;  // auto: by the file's sample type
    RowWork rows;                          // where the samples are converted
    // Buffers to take the plate's memory from; the plate gives its file's samples back when the
    // last copy of it goes. Must outlive the plate.
    SpareBuffers* buffers = nullptr;
};

// What the writer needs of the file a plate came from; opaque outside the image files.
struct PlateSource;
// The same for a PNG read without the image library (png_files.h).
struct PngSource;

struct Plate {
    HostImage image;  // the data window as the key is given it
    PlateWindows windows;
    int32_t part = 0;  // the part keyed, of part_count
    int32_t part_count = 1;
    std::string part_name;
    KeySpace key_space = KeySpace::kStored;  // the encoding the key works in, as resolved
    uint64_t clamped_values = 0;  // values outside what that encoding holds, clamped for the key
    std::vector<std::string> extra_channels;    // carried beside red, green, blue and alpha
    std::shared_ptr<const PlateSource> source;  // read by the image library
    std::shared_ptr<const PngSource> png;       // or read by ReadPngPlate
};

// Throws CliError (image error) naming the file: missing, unreadable, corrupt, truncated or
// beyond the limits (checked before any pixel memory is taken); bad input for a --part that
// names no part.
Plate ReadPlate(const std::string& path, const ImageLimits& limits,
                const ReadOptions& options = {});

// A file's first colour part as stored (--key-space stored), for callers that write the
// result with WriteImageFile, which knows no encoding; ReadPlate and StagePlate give the
// bytes render gives.
HostImage ReadImageFile(const std::string& path, const ImageLimits& limits);

// A trimap's classes: 0 background, 1 unknown, 2 foreground.
struct TrimapImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> classes;  // width * height
};
struct TrimapLevels;
// A trimap file's colour channels split by levels (see trimap_levels.h).
TrimapImage ReadTrimapFile(const std::string& path, const ImageLimits& limits,
                           const TrimapLevels& levels);

enum class WriteWhat { kImage, kMatteOnly };

struct WriteOptions {
    WriteWhat what = WriteWhat::kImage;
    std::string matte_channel = "Y";  // the matte's channel name: Y or A
    std::string compression;          // empty: the input's where the format takes it
    std::string data_type;     // uint8, uint16, uint10, uint12, half, float; empty: the input's
    int32_t proxy_factor = 1;  // the image is the plate scaled down by this
    RowWork rows;              // where the samples are converted
    SpareBuffers* buffers = nullptr;  // to take the samples' memory from and give it back to
};

// Fails early, before a render, naming the file: no writer for its name, or (writing the
// image) a format that cannot hold alpha; for a --compression or -d the format cannot take.
void CheckImageWritable(const std::string& path, const WriteOptions& options = {});
// Throws CliError (bad input) for a data type name we do not write.
void CheckDataTypeName(const std::string& name);

// A file written to the end and flushed to the disk under a temporary name: Commit puts it in
// place, over any file of its name; dropped uncommitted, it is removed.
struct StagedImage {
    std::unique_ptr<FileInFlight> file;
    std::vector<std::string> notes;  // what the format could not hold
    void Commit() { file->Commit(); }
};

// Writes the key's result for the plate: every channel the key left as the plate gave it
// keeps the file's own value, the data and display windows, extra channels, other parts and
// attributes are carried where the format holds them. Throws CliError (image error) naming
// the file; nothing is left behind.
StagedImage StagePlate(const std::string& path, const Plate& plate, const HostImage& keyed,
                       const WriteOptions& options);

// StagePlate and Commit in one; returns the notes.
std::vector<std::string> WritePlate(const std::string& path, const Plate& plate,
                                    const HostImage& keyed, const WriteOptions& options);

// The same for an image of no file: world values in image.file_type.
void WriteImageFile(const std::string& path, const HostImage& image, WriteWhat what);

}  // namespace halvex::cli
