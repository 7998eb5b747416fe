// A render handed to a Slurm cluster as one job array: task i keys chunk i of the frames with
// the same render command, so that every frame comes out as a single machine renders it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvex::cli {

struct SlurmJob {
    std::string program;                      // the halvex-key that the nodes run
    std::vector<std::string> global_options;  // before the command word ("--module", "PATH")
    std::vector<std::string> render_words;    // render's own words, without --frames
    std::vector<int32_t> frames;
    int32_t chunk = 1;                        // frames per task
    std::string working_folder;               // where relative names resolve on the nodes
    std::vector<std::string> sbatch_options;  // passed on to sbatch as they stand
};

// The frame lists of the tasks, in order: chunk frames each, the last one what is left.
std::vector<std::string> ChunkFrameLists(const std::vector<int32_t>& frames, int32_t chunk);

// The batch script: one Bash array of frame lists, indexed by SLURM_ARRAY_TASK_ID.
std::string SlurmJobScript(const SlurmJob& job);

// Submits the script with sbatch (found on PATH) and returns the job id. Throws CliError
// (bad input) with sbatch's own message when it refuses, or when there is no sbatch.
std::string SubmitSlurmJob(const SlurmJob& job, const std::string& script);

// The words less the options named: valued ones with their value ("--frames 1-9" and
// "--frames=1-9"), and flags.
std::vector<std::string> WithoutOptions(const std::vector<std::string>& words,
                                        const std::vector<std::string>& valued,
                                        const std::vector<std::string>& flags);

// The word as the shell reads it back unchanged: 'it'\''s'.
std::string ShellQuoted(std::string_view word);

}  // namespace halvex::cli
