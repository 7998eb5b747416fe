// The image files as a library of their own, which halvex-key loads the first time it reads or
// writes an image. OpenImageIO brings some 260 shared libraries, and binding them takes a third
// of a second at every start: the commands that touch no image (params, about, --help,
// --version, the start of edit) need not wait for them.
//
// halvex_images.so holds the code of image_files.h and thread_budget.h's pools, built against
// the program it is loaded into: every other function it calls is the program's own, so that
// there is one list of files in progress, one set of buffers and one host. The program's
// versions of those functions hand each call to the library through this table, except what
// they read and write of PNG files through libpng themselves (png_files.h); the tests, the
// Python module and the benchmarks link the image files directly and never load it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "halvex/cli/image_files.h"
#include "halvex/cli/trimap_levels.h"

namespace halvex::cli {

struct ImageLibrary {
    Plate (*read_plate)(const std::string& path, const ImageLimits& limits,
                        const ReadOptions& options);
    HostImage (*read_image_file)(const std::string& path, const ImageLimits& limits);
    TrimapImage (*read_trimap_file)(const std::string& path, const ImageLimits& limits,
                                    const TrimapLevels& levels);
    void (*check_image_writable)(const std::string& path, const WriteOptions& options);
    void (*check_data_type_name)(const std::string& name);
    StagedImage (*stage_plate)(const std::string& path, const Plate& plate, const HostImage& keyed,
                               const WriteOptions& options);
    std::vector<std::string> (*write_plate)(const std::string& path, const Plate& plate,
                                            const HostImage& keyed, const WriteOptions& options);
    void (*write_image_file)(const std::string& path, const HostImage& image, WriteWhat what);
    void (*size_image_library_pools)(int32_t threads);
};

// What the program and the library must agree on to call each other: the table and the
// records it passes, which a library of another build may lay out otherwise.
inline constexpr uint64_t kImageLibraryInterface =
    (uint64_t{1} << 48) ^ (uint64_t{sizeof(ImageLibrary)} << 40) ^ (uint64_t{sizeof(Plate)} << 30) ^
    (uint64_t{sizeof(ReadOptions)} << 20) ^ (uint64_t{sizeof(WriteOptions)} << 10) ^
    uint64_t { sizeof(HostImage) + sizeof(TrimapImage) };

// The library's one exported function: its table, or null for a program built against another
// interface.
inline constexpr const char* kImageLibraryEntry = "halvex_image_library";
using ImageLibraryEntry = const ImageLibrary* (*)(uint64_t interface);

// Where the library lies: beside the program (a build tree), else in the installed module
// folder under the program's prefix, as the effect module does.
inline constexpr const char* kImageLibraryName = "halvex_images.so";

}  // namespace halvex::cli
