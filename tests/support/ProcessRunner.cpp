/*
 * Starts a program with its standard output and error tied to two pipes, and reads both through
 * poll until they close or time runs out. Both are watched together because a child blocks once a
 * pipe nobody reads is full. The child is then reaped, and its wait status gives the exit code or
 * signal.
 */
#include "support/ProcessRunner.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace launcher::tests {

std::vector<std::string> ChildEnvironment(const std::map<std::string, std::optional<std::string>>& changes) {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const size_t equals = text.find('=');
        // Splitting at the first '=' keeps later ones in the value: "A=b=c" gives A and "b=c".
        // Entries without '=' are dropped.
        if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value) environment[name] = *value;
        else environment.erase(name);
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> SpawnArray(std::vector<std::string>& texts) {
    std::vector<char*> array;
    for (auto& text : texts) array.push_back(text.data());
    array.push_back(nullptr);
    return array;
}

ProcessRun RunProcess(const std::vector<std::string>& arguments, const ProcessOptions& options) {
    std::vector<std::string> envText = ChildEnvironment(options.Environment);
    std::vector<std::string> argText = arguments;
    // These arrays point into envText and argText, which must stay unchanged until the spawn.
    std::vector<char*> envp = SpawnArray(envText);
    std::vector<char*> argv = SpawnArray(argText);

    int out[2];
    int err[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 do not
    // carry the flag.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    if (!options.WorkingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.WorkingDirectory.c_str());
    pid_t pid = 0;
    // argv[0] is used as a path; PATH is not searched.
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While we held a write end ourselves, reading would never reach end of file.
    close(out[1]);
    close(err[1]);
    if (started != 0) {
        close(out[0]);
        close(err[0]);
        throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(started));
    }

    ProcessRun run;
    const auto deadline = std::chrono::steady_clock::now() + options.Timeout;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.Output, &run.Errors};
    int open = 2;
    bool timedOut = false;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        // A time-out or an interrupted wait returns to the deadline test above.
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char chunk[4096];
            const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                sinks[i]->append(chunk, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll ignores negative descriptors, so the other pipe keeps its slot and its
                // sink.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Killing comes before waitpid, which would otherwise wait for as long as the program runs.
    if (timedOut) kill(pid, SIGKILL);
    for (auto& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // After a time-out the code stays -1, even if the child managed to exit just before the kill.
    if (WIFEXITED(status) && !timedOut) run.ExitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.Signal = WTERMSIG(status);
    return run;
}

}  // namespace launcher::tests
