// Runs the real halvex-key in a fresh folder and keeps what it printed, for the tests that
// check the program end to end: exit code, messages and the files it leaves.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace halvex::cli::testing {

struct ProgramRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program started in dir and left running, for tests that watch it or signal it. args
// exclude the program; launcher words ("taskset", "-c", "0-3") come before it, and
// environment entries ("PATH=/x") are added to the test's own.
class StartedProgram {
public:
    StartedProgram(const std::filesystem::path& dir, const std::vector<std::string>& args,
                   const std::vector<std::string>& launcher = {},
                   const std::vector<std::string>& environment = {})
        : out_file_((dir / ".stdout").string()), err_file_((dir / ".stderr").string()) {
        std::vector<std::string> all = launcher;
        all.insert(all.end(), {HALVEX_KEY_PROGRAM, "--module", HALVEX_MODULE_PATH});
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_words = environment;
        for (char** e = environ; *e != nullptr; ++e) env_words.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env_words) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_file_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_file_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(dir);  // the child starts here; the test runs one at a time
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        std::filesystem::current_path(previous);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~StartedProgram() {
        if (pid_ > 0) Wait();
    }

    pid_t pid() const { return pid_; }

    // Whether it still runs; once it has ended, Wait() returns at once.
    bool Running() {
        if (pid_ <= 0 || ended_) return false;
        ended_ = waitpid(pid_, &status_, WNOHANG) == pid_;
        return !ended_;
    }

    // Waits for the end; a program ended by a signal reports 128 + signal, as a shell does.
    ProgramRun Wait() {
        ProgramRun run;
        if (pid_ > 0) {
            if (!ended_) waitpid(pid_, &status_, 0);
            run.exit_code = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
            pid_ = -1;
        }
        run.out = ReadText(out_file_);
        run.err = ReadText(err_file_);
        std::filesystem::remove(out_file_);
        std::filesystem::remove(err_file_);
        return run;
    }

private:
    std::string out_file_;
    std::string err_file_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
};

inline ProgramRun RunProgram(const std::filesystem::path& dir, const std::vector<std::string>& args,
                             const std::vector<std::string>& launcher = {},
                             const std::vector<std::string>& environment = {}) {
    return StartedProgram(dir, args, launcher, environment).Wait();
}

}  // namespace halvex::cli::testing
