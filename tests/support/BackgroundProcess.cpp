/*
 * Runs a child process whose output goes to a file, and lets a test poll that file or wait for the
 * child's end. The constructor starts the child; after that, every question about its state goes
 * through Collect, the one place that calls waitpid and records the exit code or signal. The
 * destructor kills a child that is still running, so it does not outlive its object.
 */
#include "support/BackgroundProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/TempDir.h"

namespace launcher::tests {

using namespace std::chrono_literals;

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& arguments, const ProcessOptions& options,
                                     std::filesystem::path outputFile)
    : _outputFile(std::move(outputFile)) {
    std::vector<std::string> envText = ChildEnvironment(options.Environment);
    std::vector<std::string> argText = arguments;
    std::vector<char*> envp = SpawnArray(envText);
    std::vector<char*> argv = SpawnArray(argText);

    // Opened in the parent, so a relative path does not depend on the child's working directory.
    // O_CLOEXEC closes this descriptor in the child, while the copies made by dup2 stay open.
    const int output = open(_outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output < 0) throw std::runtime_error("cannot create " + _outputFile.string() + ": " + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    // Both streams share one open file and so one write position; their texts follow each other
    // instead of overwriting.
    posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
    if (!options.WorkingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.WorkingDirectory.c_str());
    pid_t pid = 0;
    // posix_spawn does not search PATH, so arguments[0] must be a path. It returns the error
    // number itself, which is why the message uses started and not errno.
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(output);
    if (started != 0) throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(started));
    _pid = pid;
}

BackgroundProcess::~BackgroundProcess() { Kill(); }

std::string BackgroundProcess::Output() const {
    std::error_code ec;
    return std::filesystem::exists(_outputFile, ec) ? ReadText(_outputFile) : std::string();
}

// Returns the whole match first, then the capture groups: "port (\d+)" on "port 8080" gives "port
// 8080" and "8080". Each round searches the output from its start, so text from before the call
// matches too.
std::optional<std::vector<std::string>> BackgroundProcess::WaitForOutput(const std::regex& pattern,
                                                                         std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Whether it ended is read before the output, so that its last words are seen.
        const bool ended = !Running();
        const std::string output = Output();
        std::smatch match;
        if (std::regex_search(output, match, pattern)) {
            std::vector<std::string> groups;
            for (const auto& group : match) groups.push_back(group.str());
            return groups;
        }
        if (ended || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(50ms);
    }
}

bool BackgroundProcess::Collect(bool wait) {
    // Once reaped, the process number may be reused by the system, so it must not be waited for
    // again.
    if (_ended) return true;
    if (_pid <= 0) return true;
    int status = 0;
    pid_t result;
    while ((result = waitpid(_pid, &status, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    // With WNOHANG, waitpid returns 0 while the child still runs.
    if (result != _pid) return false;
    _ended = true;
    if (WIFEXITED(status)) _exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) _signal = WTERMSIG(status);
    return true;
}

bool BackgroundProcess::Running() { return !Collect(false); }

// Looks at least once, even with a zero timeout. On false the child is left running.
bool BackgroundProcess::WaitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!Collect(false)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

void BackgroundProcess::Kill() {
    if (_ended || _pid <= 0) return;
    kill(_pid, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait ends soon; it also reaps the child, leaving
    // no zombie.
    Collect(true);
}

}  // namespace launcher::tests
