// The entry of halvex_images.so: the table of the image files' functions, as built into it.
#include "halvex/cli/thread_budget.h"
#include "image_library.h"

namespace {

using namespace halvex::cli;

const ImageLibrary kTable = {
    &ReadPlate,  &ReadImageFile, &ReadTrimapFile, &CheckImageWritable,    &CheckDataTypeName,
    &StagePlate, &WritePlate,    &WriteImageFile, &SizeImageLibraryPools,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ImageLibrary* halvex_image_library(
    uint64_t interface) {
    return interface == kImageLibraryInterface ? &kTable : nullptr;
}
