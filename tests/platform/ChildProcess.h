#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace launcher::tests {

// A child process whose standard output the test reads line by line; killed when destroyed.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return _pid; }
    // The next line without its end, or nullopt when none came in time or the output ended.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // SIGKILL, then waits for the end.
    void Kill();

private:
    pid_t _pid = -1;
    int _output = -1;
    std::string _buffer;
};

}  // namespace launcher::tests
