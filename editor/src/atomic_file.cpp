/*
 * Saves text by filling a temporary file next to the target and moving it into place once it is
 * complete. The order matters: mode, contents, flush and close all come before CommitAs, so a
 * failure in any of them throws while path still holds the old text.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/files_in_progress.h"
#include "halvex/editor/access_guard.h"

namespace halvex::editor {
namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& what, int error) {
    throw cli::ImageError(path + ": cannot save: " + what + ": " + std::strerror(error));
}

// The mode of the file it replaces; a new file gets what the umask allows.
mode_t ModeFor(const std::string& path) {
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) return existing.st_mode & 07777;
    // The umask can only be read by setting it, so the next call puts it back at once. A mask of
    // 022 gives a new file 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void ReplaceFileAtomically(const std::string& path, std::string_view text) {
    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // Kept in the target's folder because a rename is atomic only within one file system.
    const std::string temporary =
        (folder / ("." + target.filename().string() + ".saving-" + NewToken().substr(0, 12)))
            .string();
    // Registered before it exists, so that Ctrl+C in the middle removes it and leaves the last
    // save as it was.
    cli::FileInProgress in_progress(temporary);
    const mode_t mode = ModeFor(path);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) Fail(path, "no new file in " + folder.string(), errno);
    auto abandon = [&](const std::string& what) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(fd);
        Fail(path, what, error);
    };
    // open applies the umask to the mode, so the replaced file's exact bits have to be set again
    // here.
    if (::fchmod(fd, mode) != 0) abandon("setting its mode");
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) abandon("writing");
        written += static_cast<std::size_t>(n);
    }
    // The contents must reach the disk before the rename, or a crash could leave the final name on
    // incomplete data.
    if (::fsync(fd) != 0) abandon("flushing");
    if (::close(fd) != 0) Fail(path, "closing", errno);
    in_progress.CommitAs(path);
    // The rename itself is recorded in the folder, hence this second flush. It is best effort: the
    // new file is already in place, so failure is not reported.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace halvex::editor
