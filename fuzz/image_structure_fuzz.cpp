// The layout check of TIFF and OpenEXR files, on bytes held in memory: it answers for any
// input, in time bounded by the input's size, and gives the same answer twice.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "halvex/cli/image_structure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const halvex::cli::MemoryBytes bytes(data, size);
    const std::string fault = halvex::cli::FindStructureFault(bytes);
    HALVEX_FUZZ_CHECK(fault == halvex::cli::FindStructureFault(bytes),
                      "two answers for the same bytes");
    return 0;
}
