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

// args exclude the program; the program runs in dir.
inline ProgramRun RunProgram(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    std::vector<std::string> all = {HALVEX_KEY_PROGRAM, "--module", HALVEX_MODULE_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out_file = (dir / ".stdout").string();
    const std::string err_file = (dir / ".stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);  // the child starts here; the test runs one at a time
    pid_t pid = 0;
    ProgramRun run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::filesystem::current_path(previous);
    posix_spawn_file_actions_destroy(&actions);
    run.out = ReadText(out_file);
    run.err = ReadText(err_file);
    std::filesystem::remove(out_file);
    std::filesystem::remove(err_file);
    return run;
}

}  // namespace halvex::cli::testing
