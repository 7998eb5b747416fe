// The program's side of the image library (image_library.h): the image files' functions, each
// handing its call to the library, which is loaded on the first.
#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/effect_session.h"
#include "halvex/cli/thread_budget.h"
#include "image_library.h"

namespace halvex::cli {
namespace {

// Beside the program (a build tree), else in the installed module folder under its prefix.
std::string LibraryPath() {
    const std::filesystem::path folder = std::filesystem::path(RunningProgram()).parent_path();
    const std::filesystem::path installed = folder.parent_path() / kInstalledModuleFolder;
    std::error_code error;
    for (const std::filesystem::path& place : {folder, installed}) {
        if (std::filesystem::exists(place / kImageLibraryName, error))
            return (place / kImageLibraryName).string();
    }
    throw ImageError(std::string("the image library ") + kImageLibraryName +
                     " is neither beside the program in " + folder.string() + " nor in " +
                     installed.string() + "; install halvex-key again");
}

const ImageLibrary& Load() {
    const std::string path = LibraryPath();
    // Never closed: plates and staged files made by its code live until the program ends.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        throw ImageError("cannot load the image library " + path + ": " +
                         (why != nullptr ? why : "unknown error"));
    }
    const auto entry = reinterpret_cast<ImageLibraryEntry>(::dlsym(handle, kImageLibraryEntry));
    const ImageLibrary* library = entry != nullptr ? entry(kImageLibraryInterface) : nullptr;
    if (library == nullptr) {
        throw ImageError("the image library " + path +
                         " belongs to another build of halvex-key; install both together");
    }
    return *library;
}

const ImageLibrary& Library() {
    static const ImageLibrary& library = Load();  // a failed load is tried again next time
    return library;
}

}  // namespace

Plate ReadPlate(const std::string& path, const ImageLimits& limits, const ReadOptions& options) {
    return Library().read_plate(path, limits, options);
}

HostImage ReadImageFile(const std::string& path, const ImageLimits& limits) {
    return Library().read_image_file(path, limits);
}

TrimapImage ReadTrimapFile(const std::string& path, const ImageLimits& limits,
                           const TrimapLevels& levels) {
    return Library().read_trimap_file(path, limits, levels);
}

void CheckImageWritable(const std::string& path, const WriteOptions& options) {
    Library().check_image_writable(path, options);
}

void CheckDataTypeName(const std::string& name) { Library().check_data_type_name(name); }

StagedImage StagePlate(const std::string& path, const Plate& plate, const HostImage& keyed,
                       const WriteOptions& options) {
    return Library().stage_plate(path, plate, keyed, options);
}

std::vector<std::string> WritePlate(const std::string& path, const Plate& plate,
                                    const HostImage& keyed, const WriteOptions& options) {
    return Library().write_plate(path, plate, keyed, options);
}

void WriteImageFile(const std::string& path, const HostImage& image, WriteWhat what) {
    Library().write_image_file(path, image, what);
}

void SizeImageLibraryPools(int32_t threads) { Library().size_image_library_pools(threads); }

}  // namespace halvex::cli
