// Our mattes of three benchmark photographs must keep their exact bytes: any change to the
// extraction shows here, and is accepted only by re-recording with a commit that says why.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct RecordedMatte {
    std::string image;   // "GT01"
    std::string trimap;  // "Trimap1"
    std::string sha256;  // of the matte written as binary PGM
};

std::vector<RecordedMatte> read_records(const fs::path& path) {
    std::vector<RecordedMatte> records;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        RecordedMatte record;
        fields >> record.image >> record.trimap >> record.sha256;
        records.push_back(record);
    }
    return records;
}

fs::path data_folder() {
    if (const char* data = std::getenv("HALVEX_QUALITY_DATA")) return data;
    return fs::path(HALVEX_SOURCE_DIR) / ".." / "shared" / "data" / "alphamatting-training-lowres";
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs a shell command and returns its standard output.
std::string output_of(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        pclose(pipe);
    }
    return output;
}

TEST(MatteRegression, BenchmarkMattesKeepTheirRecordedBytes) {
    const fs::path data = data_folder();
    ASSERT_TRUE(fs::is_directory(data)) << "no evaluation data in " << data
                                        << ": the photographs lie in ../shared/data beside the "
                                           "checkout, or set HALVEX_QUALITY_DATA";
    const auto records =
        read_records(fs::path(HALVEX_SOURCE_DIR) / "bench" / "quality" / "regression.txt");
    ASSERT_FALSE(records.empty()) << "bench/quality/regression.txt holds no mattes";

    const fs::path scratch = fs::path(testing::TempDir()) / "matte_regression";
    fs::create_directories(scratch);
    for (const RecordedMatte& record : records) {
        SCOPED_TRACE(record.image + " " + record.trimap);
        const fs::path matte = scratch / (record.image + ".pgm");
        fs::remove(matte);
        // Default threads here, one thread when recording: the bytes must not depend on it.
        const std::string render =
            quoted(HALVEX_KEY_PATH) + " render " +
            quoted(data / "input_training_lowres" / (record.image + ".png")) + " --trimap " +
            quoted(data / "trimap_training_lowres" / record.trimap / (record.image + ".png")) +
            " --matte --quiet -o " + quoted(matte);
        ASSERT_EQ(std::system(render.c_str()), 0) << render;
        const std::string hash = output_of("sha256sum " + quoted(matte)).substr(0, 64);
        EXPECT_EQ(hash, record.sha256) << "the matte changed; if that is deliberate, run "
                                          "scripts/quality.sh --record-regression "
                                          "and say in the commit why the mattes differ";
    }
}

}  // namespace
