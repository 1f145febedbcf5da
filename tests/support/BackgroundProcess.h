#pragma once
// A program running beside the test: its standard output and error go to one file that the
// test reads while it runs. Killed and collected when destroyed, if it still runs.
//
//   BackgroundProcess launcher({program, "--debug"}, options, folder / "launcher.out");
//   auto pid = launcher.WaitForOutput(std::regex("PID: (\\d+)"), 60s);   // (*pid)[1]
//   ASSERT_TRUE(launcher.WaitForExit(60s));
//   EXPECT_EQ(launcher.ExitCode(), 0);
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/ProcessRunner.h"

namespace launcher::tests {

class BackgroundProcess {
public:
    // arguments[0] is the program; options.Timeout is not used. Raises std::runtime_error
    // when it cannot be started.
    BackgroundProcess(const std::vector<std::string>& arguments, const ProcessOptions& options,
                      std::filesystem::path outputFile);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    int Pid() const { return _pid; }
    const std::filesystem::path& OutputFile() const { return _outputFile; }
    // What it has written so far.
    std::string Output() const;
    // The first match of the pattern in what it wrote (the whole match, then its groups),
    // waiting until it appears; none when the time passes or the process ends without it.
    std::optional<std::vector<std::string>> WaitForOutput(const std::regex& pattern, std::chrono::milliseconds timeout);
    // Whether it ended (and was collected) within the time.
    bool WaitForExit(std::chrono::milliseconds timeout);
    bool Running();
    // Its exit code once ended on its own, else -1; the signal that ended it, else 0.
    int ExitCode() const { return _exitCode; }
    int Signal() const { return _signal; }
    // SIGKILL and collect.
    void Kill();

private:
    bool Collect(bool wait);

    std::filesystem::path _outputFile;
    int _pid = -1;
    bool _ended = false;
    int _exitCode = -1;
    int _signal = 0;
};

}  // namespace launcher::tests
