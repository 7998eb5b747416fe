// PNG plates, trimaps and outputs through libpng alone, so that a render whose every image is a
// PNG never loads the image library (image_library.h) and its 260 shared libraries.
//
// Each function gives what the image files (image_files.h) give for the same file: the same
// plate, the same trimap, the same output file byte for byte (libpng called as OpenImageIO 2.4
// calls it, with the header the image library would carry). Whatever it cannot be sure of it
// declines, and the image library takes: a file it cannot read in full (the library then names
// the fault as it always has), header chunks the library turns into more than colour space,
// resolution and plain text (Exif, XMP, a pixel offset, text under the library's own names),
// an ICC profile on output, and the options --compression, -d and --part.
#pragma once

#include <optional>
#include <string>

#include "halvex/cli/image_files.h"
#include "halvex/cli/trimap_levels.h"

namespace halvex::cli {

// Whether the name ends in .png (in any case), as the image library picks PNG for writing it.
bool IsPngName(const std::string& path);

// The plate as ReadPlate gives it; empty when the image library must read the file. Throws as
// ReadPlate does for the faults it finds first (png_structure.h, the limits).
std::optional<Plate> ReadPngPlate(const std::string& path, const ImageLimits& limits,
                                  const ReadOptions& options = {});

// The trimap as ReadTrimapFile gives it; empty when the image library must read the file.
std::optional<TrimapImage> ReadPngTrimap(const std::string& path, const ImageLimits& limits,
                                         const TrimapLevels& levels);

// Whether CheckImageWritable has nothing to find for this output: a PNG without the options
// only the image library takes.
bool PngTakesOptions(const std::string& path, const WriteOptions& options);

// Whether StagePngPlate writes this output: a PNG, of a plate ReadPngPlate read whose header
// it carries, with options it takes.
bool WritesPngDirectly(const std::string& path, const Plate& plate, const WriteOptions& options);

// StagePlate for an output that WritesPngDirectly takes.
StagedImage StagePngPlate(const std::string& path, const Plate& plate, const HostImage& keyed,
                          const WriteOptions& options);

// For writing a plate ReadPngPlate read to an output it does not take: the same file as
// read_plate (the image library's ReadPlate) reads it, with the same options, once per plate.
// Any other plate as it is.
using PlateReader = Plate (*)(const std::string& path, const ImageLimits& limits,
                              const ReadOptions& options);
const Plate& PlateForTheImageLibrary(const Plate& plate, PlateReader read_plate);

}  // namespace halvex::cli
