// The files this process is writing right now, so that a run stopped by SIGINT or SIGTERM
// leaves none of them half-written. Every output goes to a temporary name first; it is
// registered here from before the file can exist until it has been renamed over its target
// or removed.
//
// Once StopOnSignals() is in force, a signal removes every registered file at once. A write
// still under way may create its file again after that (some image formats only create their
// file when they close it), so the program waits, for a few seconds at most, until the
// writers have come back to their files and removed them, and then ends by the signal, as
// a shell reports it with exit status 128 + signal. Frames that were finished stay.
#pragma once

#include <string>

namespace halvex::cli {

class FileInProgress {
public:
    // Registers the temporary name; when the program is stopping, waits for its end instead.
    explicit FileInProgress(std::string temporary);
    // Removes the temporary file unless it was committed.
    ~FileInProgress();
    FileInProgress(const FileInProgress&) = delete;
    FileInProgress& operator=(const FileInProgress&) = delete;

    const std::string& temporary() const { return temporary_; }

    // Renames the temporary file over target. Throws CliError (image error) naming target when
    // the rename fails. When the program is stopping, removes the file instead, and the
    // program ends.
    void CommitAs(const std::string& target);

private:
    std::string temporary_;
    bool done_ = false;
};

// Called once, first thing in main, before any other thread starts (they inherit the blocked
// signals): SIGINT and SIGTERM are then taken by a thread of their own, which removes the
// files in progress and ends the program. A child process started afterwards must unblock
// them for itself (posix_spawnattr_setsigmask).
void StopOnSignals();

}  // namespace halvex::cli
