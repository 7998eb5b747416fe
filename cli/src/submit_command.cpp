/*
 * Carries out the Slurm submission from options to printed job id. It gathers the job, writes its
 * script, then either shows both or submits them. The result goes to out and the remarks to log,
 * so a redirected out holds just the script or the id.
 */
#include <filesystem>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/commands.h"
#include "halvex/cli/effect_session.h"
#include "halvex/cli/frame_sequence.h"
#include "halvex/cli/slurm_submit.h"

namespace halvex::cli {

void RunSubmitSlurm(const SubmitOptions& options, std::FILE* out, std::FILE* log) {
    if (options.chunk < 1)
        throw BadInput("--chunk " + std::to_string(options.chunk) +
                       ": expected 1 or more frames a task");
    SlurmJob job;
    job.frames = CheckRender(options.render);
    job.program = RunningProgram();
    job.global_options = options.global_options;
    // The script adds its own --frames for each task, so the original must go; --chunk and
    // --dry-run concern the submission, not the render.
    job.render_words = WithoutOptions(options.render_words, {"--frames", "--chunk"}, {"--dry-run"});
    job.chunk = options.chunk;
    job.working_folder = std::filesystem::current_path().string();
    job.sbatch_options = options.sbatch_options;
    const std::string script = SlurmJobScript(job);
    // Uses the same split as the script, so the count matches its array range: ten frames by 4 are
    // 3 tasks.
    const std::size_t tasks = ChunkFrameLists(job.frames, job.chunk).size();
    const std::string what = std::to_string(tasks) + (tasks == 1 ? " task" : " tasks") +
                             " of up to " + std::to_string(job.chunk) + " frames (" +
                             FrameListText(job.frames) + ")";
    if (options.dry_run) {
        std::fputs(script.c_str(), out);
        std::string command = "sbatch --parsable";
        for (const std::string& word : job.sbatch_options) command += " " + ShellQuoted(word);
        std::fprintf(log,
                     "halvex-key: %s; not submitted (--dry-run); it would go to: %s < script\n",
                     what.c_str(), command.c_str());
        return;
    }
    const std::string id = SubmitSlurmJob(job, script);
    std::fprintf(out, "%s\n", id.c_str());
    std::fflush(out);
    std::fprintf(log, "halvex-key: submitted job %s: %s\n", id.c_str(), what.c_str());
}

}  // namespace halvex::cli
