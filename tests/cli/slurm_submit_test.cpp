/*
 * Checks the steps that turn a render command into a Slurm job array: cutting the frame list into
 * chunks, quoting words for the shell, dropping submission options and writing the script. The
 * last test joins chunking and quoting in one complete script, compared character by character.
 */
#include "halvex/cli/slurm_submit.h"

#include <gtest/gtest.h>

#include "halvex/cli/frame_sequence.h"

namespace halvex::cli {
namespace {

TEST(SlurmSubmit, SplitsTheFramesIntoChunksInTheirOrder) {
    EXPECT_EQ(ChunkFrameLists(ParseFrameList("1-10"), 4),
              (std::vector<std::string>{"1-4", "5-8", "9-10"}));
    EXPECT_EQ(ChunkFrameLists(ParseFrameList("1-10"), 10), (std::vector<std::string>{"1-10"}));
    // A chunk larger than the list gives one chunk holding what there is.
    EXPECT_EQ(ChunkFrameLists(ParseFrameList("1-10"), 25), (std::vector<std::string>{"1-10"}));
    // The odd frames 1 to 19 and then -3 to -1 make 13 frames, so the fourth chunk holds one. The
    // third crosses from one range into the other.
    EXPECT_EQ(ChunkFrameLists(ParseFrameList("1-20:2,-3--1"), 4),
              (std::vector<std::string>{"1-7:2", "9-15:2", "17,19,-3--2", "-1"}));
}

TEST(SlurmSubmit, QuotesWordsSoTheShellReadsThemBackUnchanged) {
    EXPECT_EQ(ShellQuoted("plate.####.exr"),
              "'plate.####.exr'");  // # starts a comment after a blank
    EXPECT_EQ(ShellQuoted("out/k.%04d.exr"), "out/k.%04d.exr");
    EXPECT_EQ(ShellQuoted("--set=Edge Feather=2"), "'--set=Edge Feather=2'");
    // A single quote can't be escaped inside single quotes, so the word is closed, an escaped
    // quote added and the quoting reopened.
    EXPECT_EQ(ShellQuoted("it's"), "'it'\\''s'");
    EXPECT_EQ(ShellQuoted("$(rm -rf ~)"), "'$(rm -rf ~)'");
    // Unquoted, an empty word would vanish from the command line.
    EXPECT_EQ(ShellQuoted(""), "''");
}

TEST(SlurmSubmit, LeavesOutTheOptionsOfTheSubmissionItself) {
    // Options with a value appear both as one word with = and as two words, where the value must
    // go too. --dry-run takes no value, so the word after it is judged by itself.
    const std::vector<std::string> words = {
        "in.####.exr", "-o",        "out.####.exr", "--frames", "1-100", "--chunk=25", "--set",
        "Edge Thin=1", "--dry-run", "--frames=3",   "--chunk",  "5",     "--quiet"};
    EXPECT_EQ(WithoutOptions(words, {"--frames", "--chunk"}, {"--dry-run"}),
              (std::vector<std::string>{"in.####.exr", "-o", "out.####.exr", "--set", "Edge Thin=1",
                                        "--quiet"}));
}

TEST(SlurmSubmit, WritesAJobArrayWhoseTasksEachKeyOneChunk) {
    SlurmJob job;
    job.program = "/opt/halvex key/bin/halvex-key";
    job.global_options = {"--module", "/opt/m.so"};
    // No --frames here, since the script appends one per task.
    job.render_words = {"plates/p.####.exr", "-o", "keys/k.####.exr", "--set", "Edge Feather=1.5"};
    job.frames = ParseFrameList("1-10");
    // Ten frames in fours make three chunks, hence array indexes 0-2, which match bash's
    // zero-based arrays.
    job.chunk = 4;
    job.working_folder = "/shows/one";
    EXPECT_EQ(
        SlurmJobScript(job),
        "#!/bin/bash\n"
        "# Written by halvex-key submit slurm: task i of the job array keys chunk i of the "
        "frames.\n"
        "#SBATCH --job-name=halvex-key\n"
        "#SBATCH --array=0-2\n"
        "set -euo pipefail\n"
        "cd /shows/one\n"
        "chunks=(\n"
        "  1-4\n"
        "  5-8\n"
        "  9-10\n"
        ")\n"
        ": \"${SLURM_ARRAY_TASK_ID:?submit this script with sbatch, as a job array}\"\n"
        "exec '/opt/halvex key/bin/halvex-key' --module /opt/m.so render 'plates/p.####.exr' -o "
        "'keys/k.####.exr' --set 'Edge Feather=1.5' --frames "
        "\"${chunks[$SLURM_ARRAY_TASK_ID]}\"\n");
}

}  // namespace
}  // namespace halvex::cli
