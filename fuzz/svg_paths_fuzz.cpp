// The SVG path reader on any text, checked once and mapped onto a plate: it refuses with a
// bad-input error or yields masks our host can draw; any other exception, a crash or a mask
// outside the limits is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/path_files.h"
#include "mask_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        halvex::cli::PathFile file =
            halvex::cli::PathFile::FromText(std::string(text), "fuzzed.svg");
        halvex::fuzz::CheckMasks(file.MasksOn({640, 480}));
    } catch (const halvex::cli::CliError& refused) {
        HALVEX_FUZZ_CHECK(refused.code() == halvex::cli::ExitCode::kBadInput,
                          "a path file refused with another exit code than bad input");
    }
    return 0;
}
