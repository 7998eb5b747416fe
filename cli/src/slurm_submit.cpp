/*
 * Turns a render into a Slurm job array and hands it to sbatch. The frames are cut into chunks,
 * the generated script carries them as a bash array, and each task picks its own by task index.
 * The script goes to sbatch through a pipe on its stdin while its stdout and stderr are gathered;
 * the job id is read from the first, the reason for a refusal from the second. Words pass through
 * ShellQuoted on their way into the script, so bash reads them back unchanged.
 */
#include "halvex/cli/slurm_submit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/frame_sequence.h"

extern char** environ;

namespace halvex::cli {
namespace {

// Slurm's default MaxArraySize allows task indices 0 .. 1000.
constexpr std::size_t kDefaultMostTasks = 1001;

// Lists the characters bash takes literally, so that ordinary paths and options stay readable
// without quotes. An empty word is not plain: unquoted it would vanish from the command.
bool PlainWord(std::string_view word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("_./:=,+-@%").find(c) != std::string_view::npos;
    });
}

// Each word brings its own leading blank, so an empty list adds nothing to the command.
std::string Joined(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) line += " " + ShellQuoted(word);
    return line;
}

// Owns both ends and closes them on every way out, exceptions included. Closing sets the end to
// -1, which makes a second close harmless and marks the end as finished for the loop in RunChild.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int ends[2];
        // Close-on-exec keeps the original descriptors out of the child, while the copies made by
        // dup2 stay open. Otherwise the child would hold the write end of its own stdin and never
        // see its end.
        if (::pipe2(ends, O_CLOEXEC) != 0) throw BadInput("sbatch: cannot make a pipe");
        read = ends[0];
        write = ends[1];
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    void CloseRead() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void CloseWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

// status is the raw value from waitpid, to be read with WIFEXITED and WEXITSTATUS.
struct ChildOutput {
    int status = 0;
    std::string out;
    std::string err;
};

// Runs argv with input on its stdin and gathers what it prints. Our own blocked signals are
// not handed on: sbatch must answer Ctrl-C as usual.
ChildOutput RunChild(const std::vector<std::string>& words, const std::string& input) {
    Pipe in, out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    // argv needs writable, null-terminated strings. The pointers are taken once the copy is
    // complete, and it must outlive the spawn call.
    std::vector<std::string> copy = words;
    std::vector<char*> argv;
    for (std::string& word : copy) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        throw BadInput(words[0] + ": " +
                       (spawned == ENOENT
                            ? std::string("not found on PATH (is Slurm's client installed here?)")
                            : std::string("cannot be started")));
    }
    // The parent gives up the child's ends at once: while it held a write end itself, reading out
    // or err would never reach the end.
    in.CloseRead();
    out.CloseWrite();
    err.CloseWrite();

    // A script far larger than a pipe holds is written while the answers are read.
    ChildOutput result;
    std::size_t written = 0;
    ::signal(SIGPIPE, SIG_IGN);
    // Runs until both outputs have ended. poll skips entries whose descriptor is -1, so closed
    // ends can stay in the array. Closing stdin after the last byte tells the child that the
    // script is complete; an empty input closes it in the first round.
    while (out.read >= 0 || err.read >= 0) {
        if (in.write >= 0 && written == input.size()) in.CloseWrite();
        std::array<pollfd, 3> fds{
            {{in.write, POLLOUT, 0}, {out.read, POLLIN, 0}, {err.read, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (in.write >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            // SIGPIPE is ignored by now, so writing to a child that has stopped reading returns -1
            // instead of ending this process. That setting stays in force afterwards.
            const ssize_t n = ::write(in.write, input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            else
                in.CloseWrite();  // sbatch stopped reading; its message says why
        }
        for (auto [fd, text] : {std::pair{&out, &result.out}, std::pair{&err, &result.err}}) {
            const pollfd& ready = fd == &out ? fds[1] : fds[2];
            // A hang-up counts as readable because output may still be waiting in the pipe; only a
            // read that returns nothing closes the end.
            if (fd->read < 0 || (ready.revents & (POLLIN | POLLERR | POLLHUP)) == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fd->read, buffer, sizeof buffer);
            if (n > 0)
                text->append(buffer, static_cast<std::size_t>(n));
            else
                fd->CloseRead();
        }
    }
    while (::waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
    }
    return result;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
        text.pop_back();
    return text;
}

}  // namespace

// Keeps the order of the frames, so a list's position is its task index. Ten frames in chunks of 4
// give lists of 4, 4 and 2; a chunk below 1 counts as 1.
std::vector<std::string> ChunkFrameLists(const std::vector<int32_t>& frames, int32_t chunk) {
    std::vector<std::string> lists;
    const std::size_t size = static_cast<std::size_t>(std::max(chunk, 1));
    for (std::size_t first = 0; first < frames.size(); first += size) {
        const std::size_t last = std::min(frames.size(), first + size);
        lists.push_back(FrameListText(
            std::vector<int32_t>(frames.begin() + static_cast<std::ptrdiff_t>(first),
                                 frames.begin() + static_cast<std::ptrdiff_t>(last))));
    }
    return lists;
}

std::string ShellQuoted(std::string_view word) {
    if (PlainWord(word)) return std::string(word);
    std::string quoted = "'";
    for (const char c : word) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and a new one opened: it's becomes 'it'\''s'.
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// Drops the valued options in both spellings, "--frames 1-10" with the word after it and
// "--frames=1-10" as one word. Flags must match the whole word.
std::vector<std::string> WithoutOptions(const std::vector<std::string>& words,
                                        const std::vector<std::string>& valued,
                                        const std::vector<std::string>& flags) {
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (std::find(flags.begin(), flags.end(), word) != flags.end()) continue;
        if (std::find(valued.begin(), valued.end(), word) != valued.end()) {
            ++i;  // and its value
            continue;
        }
        const bool joined = std::any_of(valued.begin(), valued.end(), [&](const std::string& name) {
            return word.rfind(name + "=", 0) == 0;
        });
        if (!joined) kept.push_back(word);
    }
    return kept;
}

std::string SlurmJobScript(const SlurmJob& job) {
    const std::vector<std::string> chunks = ChunkFrameLists(job.frames, job.chunk);
    std::string script = "#!/bin/bash\n";
    script +=
        "# Written by halvex-key submit slurm: task i of the job array keys chunk i of the "
        "frames.\n";
    script += "#SBATCH --job-name=halvex-key\n";
    // The range includes both ends, so three chunks give 0-2. At least one frame is needed, as the
    // unsigned subtraction would wrap at zero.
    script += "#SBATCH --array=0-" + std::to_string(chunks.size() - 1) + "\n";
    script += "set -euo pipefail\n";
    script += "cd " + ShellQuoted(job.working_folder) + "\n";
    script += "chunks=(\n";
    for (const std::string& chunk : chunks) script += "  " + ShellQuoted(chunk) + "\n";
    script += ")\n";
    // The :? form stops the script with this message when the variable is unset, as when it is run
    // by hand.
    script += ": \"${SLURM_ARRAY_TASK_ID:?submit this script with sbatch, as a job array}\"\n";
    // exec replaces the shell, so the task's signals and exit status are those of the render
    // itself.
    script += "exec " + ShellQuoted(job.program) + Joined(job.global_options) + " render" +
              Joined(job.render_words) + " --frames \"${chunks[$SLURM_ARRAY_TASK_ID]}\"\n";
    return script;
}

std::string SubmitSlurmJob(const SlurmJob& job, const std::string& script) {
    std::vector<std::string> words = {"sbatch", "--parsable"};
    words.insert(words.end(), job.sbatch_options.begin(), job.sbatch_options.end());
    const ChildOutput answer = RunChild(words, script);
    // With --parsable, sbatch prints the id, followed by a semicolon and the cluster name where
    // there is one. Without a semicolon the whole output is kept.
    const std::string id = Trimmed(answer.out.substr(0, answer.out.find(';')));
    if (!WIFEXITED(answer.status) || WEXITSTATUS(answer.status) != 0 || id.empty()) {
        std::string message =
            "sbatch refused the job: " +
            (answer.err.empty() ? std::string("no message") : Trimmed(answer.err));
        // Rounds up: 2500 frames in chunks of 2 make 1250 tasks, enough to add the hint. The chunk
        // must be at least 1 here, which RunSubmitSlurm checks beforehand.
        const std::size_t tasks = (job.frames.size() + static_cast<std::size_t>(job.chunk) - 1) /
                                  static_cast<std::size_t>(job.chunk);
        if (tasks > kDefaultMostTasks) {
            message += " (the job has " + std::to_string(tasks) + " tasks; clusters allow " +
                       std::to_string(kDefaultMostTasks) +
                       " unless MaxArraySize says otherwise: a larger --chunk makes fewer)";
        }
        throw BadInput(message);
    }
    return id;
}

}  // namespace halvex::cli
