// The temporary file an output is written to. Every output goes to a temporary file in its
// target's folder and is renamed over the target only once all of it is on disk, so that a
// failure, a full disk or a signal leaves no output and an existing file as it was. The file is
// registered with the files in progress (files_in_progress.h) from before it exists, so that a
// signal removes it too.
#pragma once

#include <string>

#include "halvex/cli/files_in_progress.h"

namespace halvex::cli {

class FileInFlight {
public:
    // Creates the temporary file for target, ".NAME.partial-PID-TAG.EXT" beside it: hidden,
    // never taken for a frame of a sequence, and with the target's extension, since some
    // writers choose their codec by the name they are given. It gets an existing target's
    // permissions. Throws CliError (image error) naming target: a missing or read-only folder, a
    // target that is a folder.
    explicit FileInFlight(const std::string& target);
    ~FileInFlight();  // removes the temporary file unless committed
    FileInFlight(const FileInFlight&) = delete;
    FileInFlight& operator=(const FileInFlight&) = delete;

    const std::string& path() const { return file_.temporary(); }
    const std::string& target() const { return target_; }
    int fd() const { return fd_; }  // open for reading and writing

    // Flushes the file to the disk; throws CliError (image error) naming the target.
    void Flush();
    // Flushes, closes and renames the file over the target; throws as Flush does, and the
    // temporary file is gone.
    void Commit();

private:
    std::string target_;
    FileInProgress file_;
    int fd_ = -1;
};

}  // namespace halvex::cli
