// The program's side of the image library (image_library.h): the image files' functions, each
// handing its call to the library, which is loaded on the first. PNG plates, trimaps and
// outputs go through libpng directly (png_files.h) wherever it gives what the library gives,
// so that a render of PNG files alone never loads it.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/effect_session.h"
#include "halvex/cli/png_files.h"
#include "halvex/cli/run_times.h"
#include "halvex/cli/thread_budget.h"
#include "image_library.h"

namespace halvex::cli {
namespace {

// The size its pools get when it loads, and the library once loaded.
std::atomic<int32_t> pool_threads{0};
std::atomic<const ImageLibrary*> loaded{nullptr};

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
    const auto started = std::chrono::steady_clock::now();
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
    // Before any other call: a writer made for the checks already starts its pool.
    if (const int32_t threads = pool_threads.load(); threads > 0)
        library->size_image_library_pools(threads);
    NoteImageLibraryLoaded(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    loaded.store(library);
    return *library;
}

const ImageLibrary& Library() {
    static const ImageLibrary& library = Load();  // a failed load is tried again next time
    return library;
}

}  // namespace

Plate ReadPlate(const std::string& path, const ImageLimits& limits, const ReadOptions& options) {
    if (std::optional<Plate> plate = ReadPngPlate(path, limits, options)) return std::move(*plate);
    return Library().read_plate(path, limits, options);
}

HostImage ReadImageFile(const std::string& path, const ImageLimits& limits) {
    return Library().read_image_file(path, limits);
}

TrimapImage ReadTrimapFile(const std::string& path, const ImageLimits& limits,
                           const TrimapLevels& levels) {
    if (std::optional<TrimapImage> trimap = ReadPngTrimap(path, limits, levels))
        return std::move(*trimap);
    return Library().read_trimap_file(path, limits, levels);
}

void CheckImageWritable(const std::string& path, const WriteOptions& options) {
    if (PngTakesOptions(path, options)) return;  // a PNG holds alpha: nothing can fail
    Library().check_image_writable(path, options);
}

void CheckDataTypeName(const std::string& name) { Library().check_data_type_name(name); }

StagedImage StagePlate(const std::string& path, const Plate& plate, const HostImage& keyed,
                       const WriteOptions& options) {
    if (WritesPngDirectly(path, plate, options)) return StagePngPlate(path, plate, keyed, options);
    const ImageLibrary& library = Library();
    return library.stage_plate(path, PlateForTheImageLibrary(plate, library.read_plate), keyed,
                               options);
}

std::vector<std::string> WritePlate(const std::string& path, const Plate& plate,
                                    const HostImage& keyed, const WriteOptions& options) {
    StagedImage staged = StagePlate(path, plate, keyed, options);
    staged.Commit();
    return std::move(staged.notes);
}

void WriteImageFile(const std::string& path, const HostImage& image, WriteWhat what) {
    Library().write_image_file(path, image, what);
}

void SizeImageLibraryPools(int32_t threads) {
    pool_threads.store(threads);
    if (const ImageLibrary* library = loaded.load()) library->size_image_library_pools(threads);
}

}  // namespace halvex::cli
