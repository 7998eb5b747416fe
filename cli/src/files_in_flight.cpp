#include "halvex/cli/files_in_flight.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "halvex/cli/cli_error.h"

namespace halvex::cli {
namespace {

std::string Reason(int error) { return std::strerror(error); }

// The folder a target goes to, as the user would recognise it.
std::string FolderOf(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

// A name no other writer of that target picks: the process and a random tag (processes on
// different machines may share a folder and a process number).
std::string TemporaryFor(const std::string& target) {
    const std::filesystem::path target_path(target);
    thread_local std::mt19937 tags{std::random_device{}()};
    for (;;) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(tags()));
        std::string stem = target_path.stem().string();
        const std::string extension = target_path.extension().string();
        const std::string mark =
            ".partial-" + std::to_string(static_cast<long long>(::getpid())) + "-" + tag;
        // File names are at most 255 bytes: shorten the stem, never the extension.
        const std::size_t room =
            255 - std::min<std::size_t>(255, 1 + mark.size() + extension.size());
        if (stem.size() > room) stem.resize(room);
        const std::string name =
            (target_path.parent_path() / ("." + stem + mark + extension)).string();
        struct stat existing {};
        if (::lstat(name.c_str(), &existing) != 0) return name;
    }
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // the rename's own durability; the file's data is already flushed
    ::close(fd);
}

}  // namespace

FileInFlight::FileInFlight(const std::string& target)
    : target_(target), file_(TemporaryFor(target)) {
    const std::string folder = FolderOf(std::filesystem::path(target));
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) throw ImageError(target + ": is a folder");
    fd_ = ::open(path().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        const int error = errno;
        if (error == ENOENT)
            throw ImageError(target + ": the folder " + folder + " does not exist");
        throw ImageError(target + ": cannot write in " + folder + ": " + Reason(error));
    }
    if (exists) ::fchmod(fd_, existing.st_mode & 07777);
}

FileInFlight::~FileInFlight() {
    if (fd_ >= 0) ::close(fd_);
}

void FileInFlight::Flush() {
    if (fd_ >= 0 && ::fsync(fd_) != 0) throw ImageError(target_ + ": " + Reason(errno));
}

void FileInFlight::Commit() {
    Flush();
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) throw ImageError(target_ + ": " + Reason(errno));
    file_.CommitAs(target_);
    SyncFolder(FolderOf(std::filesystem::path(target_)));
}

}  // namespace halvex::cli
