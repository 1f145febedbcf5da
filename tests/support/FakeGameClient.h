#pragma once
// The fake game client (tests/support/fake_game_client) seen from a test: installing it as a
// game executable, starting it directly, reading its record and making it exit.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace launcher::tests {

struct FakeGameTokenFields {
    std::string Account;
    std::int32_t ServerId = 0;
    std::int32_t Character = 0;
    std::string Ip;
};

// What one run of the client wrote about itself.
struct FakeGameRecord {
    std::int64_t Pid = 0;
    std::string Cwd;
    std::string Exe;
    std::vector<std::string> Argv;
    // The descriptors it was started with.
    std::vector<int> Fds;
    std::optional<std::string> Block;
    std::optional<FakeGameTokenFields> Token;
};

// The client as built.
std::filesystem::path FakeGameClientProgram();
// Copies the client to `file` (creating its folder) with the executable bit; returns `file`.
std::filesystem::path InstallFakeGameClient(const std::filesystem::path& file);
// The record of process `pid` in `folder` (the client's working folder unless the record
// folder was set), waiting for it to appear.
std::optional<FakeGameRecord> WaitForFakeGameRecord(const std::filesystem::path& folder, std::int64_t pid,
                                                    std::chrono::milliseconds timeout = std::chrono::seconds(20));
// True when the process is gone (ended and collected) within the time.
bool WaitForProcessGone(std::int64_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Sends SIGTERM to a client that someone else started (and collects), when it still runs
// `executable`, and waits until it is gone.
bool StopFakeGameClient(std::int64_t pid, const std::filesystem::path& executable);

// A client started by the test itself; stopped and collected when destroyed.
class FakeGameClientProcess {
public:
    FakeGameClientProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                          const std::vector<std::pair<std::string, std::string>>& environment = {});
    ~FakeGameClientProcess();
    FakeGameClientProcess(const FakeGameClientProcess&) = delete;
    FakeGameClientProcess& operator=(const FakeGameClientProcess&) = delete;

    std::int64_t Pid() const { return _pid; }
    // Waits for its record (written after its block), in its working folder.
    std::optional<FakeGameRecord> WaitUntilReady(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // SIGTERM and collect; its exit status.
    int Stop();

private:
    std::filesystem::path _folder;
    std::int64_t _pid = -1;
};

}  // namespace launcher::tests
