// Feeds every file of the folders (or the files) named on the command line to a fuzz target's
// entry function, so that the normal test run replays the corpus and every crash once found,
// with any compiler and without libFuzzer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsOf(const fs::path& where) {
    std::vector<fs::path> inputs;
    if (fs::is_directory(where)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(where)) {
            if (entry.is_regular_file()) inputs.push_back(entry.path());
        }
        // The same order on every machine, so that a failure reproduces as it was seen.
        std::sort(inputs.begin(), inputs.end());
    } else if (fs::is_regular_file(where)) {
        inputs.push_back(where);
    }
    return inputs;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        // A folder that does not exist yet (no regression found so far) replays nothing.
        for (const fs::path& input : InputsOf(argv[i])) {
            std::ifstream file(input, std::ios::binary);
            const std::vector<char> bytes{std::istreambuf_iterator<char>(file),
                                          std::istreambuf_iterator<char>()};
            if (!file.good() && !file.eof()) {
                std::fprintf(stderr, "replay: cannot read %s\n", input.c_str());
                return 1;
            }
            // Named before it runs: a crash leaves this line as the last one.
            std::fprintf(stderr, "replay: %s\n", input.c_str());
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ++replayed;
        }
    }
    std::printf("replayed %zu inputs\n", replayed);
    return 0;
}
