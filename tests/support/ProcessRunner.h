#pragma once
// Runs a program to its end (or a time limit) and collects what it wrote and its exit code.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace launcher::tests {

struct ProcessRun {
    int ExitCode = -1;      // -1 when it did not exit on its own (killed at the time limit)
    int Signal = 0;         // the signal that ended it, if one did
    std::string Output;     // standard output
    std::string Errors;     // standard error
};

struct ProcessOptions {
    std::filesystem::path WorkingDirectory;                // empty: ours
    std::map<std::string, std::optional<std::string>> Environment;  // changes to ours; nullopt removes
    std::chrono::milliseconds Timeout{60000};
};

// Our environment with the changes applied, as "NAME=value" entries.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::optional<std::string>>& changes);
// The texts as the null-terminated array posix_spawn takes; valid while the texts are.
std::vector<char*> SpawnArray(std::vector<std::string>& texts);

// arguments[0] is the program. Raises std::runtime_error when it cannot be started.
ProcessRun RunProcess(const std::vector<std::string>& arguments, const ProcessOptions& options = {});

}  // namespace launcher::tests
