#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "halvex/cli/cli_error.h"

namespace halvex::editor {
namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& what, int error) {
    throw cli::ImageError(path + ": cannot save: " + what + ": " + std::strerror(error));
}

}  // namespace

void ReplaceFileAtomically(const std::string& path, std::string_view text) {
    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string temporary =
        (folder / ("." + target.filename().string() + ".saving-XXXXXX")).string();
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) Fail(path, "no temporary file in " + folder.string(), errno);
    temporary = name.data();
    auto abandon = [&](const std::string& what) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        Fail(path, what, error);
    };
    // Keep the mode of the file it replaces; a new file gets what the umask allows.
    struct stat existing {};
    mode_t mode = 0;
    if (::stat(path.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) abandon("setting its mode");
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) abandon("writing");
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) abandon("flushing");
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        Fail(path, "closing", error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        Fail(path, "renaming the new file over it", error);
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace halvex::editor
