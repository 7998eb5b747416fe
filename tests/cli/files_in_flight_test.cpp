/*
 * Checks that a file being written stays under a temporary name and takes the place of its target
 * only on Commit(). Each test opens a FileInFlight in a scratch folder, writes through its
 * descriptor where content matters, and then looks at what the folder holds. A file dropped
 * without a commit must leave nothing behind. Targets that cannot be written are refused in the
 * constructor, before any data is produced.
 */
#include "halvex/cli/files_in_flight.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "halvex/cli/cli_error.h"

namespace halvex::cli {
namespace {

namespace fs = std::filesystem;
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FilesInFlightTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The name holds only the process id, so tests in one process share it in turn, and
        // TearDown has to empty it for the next.
        dir_ = fs::temp_directory_path() / ("halvex_in_flight_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    void Put(const FileInFlight& file, const std::string& text) {
        // Writes straight to the descriptor, so there is no buffer to flush before the commit.
        ASSERT_EQ(::write(file.fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    fs::path dir_;
};

// The inner block ends the file's life before the folder is checked for being empty.
TEST_F(FilesInFlightTest, TheTemporaryNameIsHiddenBesideTheTargetAndKeepsItsExtension) {
    {
        FileInFlight file(Path("out.0001.jp2"));
        const fs::path temporary(file.path());
        EXPECT_EQ(temporary.parent_path(), dir_);
        EXPECT_EQ(temporary.extension(), ".jp2");
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(temporary.filename().string().rfind(".out.0001.partial-", 0), 0u) << temporary;
        EXPECT_TRUE(fs::exists(temporary));
    }
    EXPECT_TRUE(fs::is_empty(dir_)) << "dropped uncommitted, it is removed";
}

TEST_F(FilesInFlightTest, CommitReplacesTheTargetWithItsPermissions) {
    std::ofstream(Path("out.png")) << "old";
    ::chmod(Path("out.png").c_str(), 0640);
    FileInFlight file(Path("out.png"));
    Put(file, "new");
    EXPECT_EQ(ReadText(Path("out.png")), "old") << "untouched until the commit";
    file.Commit();
    EXPECT_EQ(ReadText(Path("out.png")), "new");
    struct stat info {};
    ASSERT_EQ(::stat(Path("out.png").c_str(), &info), 0);
    // 0640 is not a usual default for new files, so it shows that the old target's mode was
    // carried over.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FilesInFlightTest, FoldersThatCannotTakeTheFileAreNamed) {
    try {
        FileInFlight file(Path("missing/out.png"));
        // Reached only if the constructor did not throw.
        ADD_FAILURE() << "a file in a missing folder";
    } catch (const CliError& error) {
        EXPECT_EQ(std::string(error.what()),
                  Path("missing/out.png") + ": the folder " + Path("missing") + " does not exist");
    }
    fs::create_directories(Path("folder.png"));
    EXPECT_THROW(FileInFlight(Path("folder.png")), CliError);
}

}  // namespace
}  // namespace halvex::cli
