// The failures of halvex-key, each carrying the exit code it ends the program with, so that
// every layer can throw and only main decides how to leave.
#pragma once

#include <stdexcept>
#include <string>

namespace halvex::cli {

enum class ExitCode : int {
    kSuccess = 0,
    kEffectError = 1,  // the effect returned an error; its message is printed
    kBadInput = 2,     // bad usage or bad input: names the file, line, element or parameter
    kImageError = 3,   // an image could not be read or written
};

class CliError : public std::runtime_error {
public:
    CliError(ExitCode code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    ExitCode code() const { return code_; }

private:
    ExitCode code_;
};

inline CliError BadInput(const std::string& message) { return {ExitCode::kBadInput, message}; }
inline CliError ImageError(const std::string& message) { return {ExitCode::kImageError, message}; }
inline CliError EffectError(const std::string& message) {
    return {ExitCode::kEffectError, message};
}

}  // namespace halvex::cli
