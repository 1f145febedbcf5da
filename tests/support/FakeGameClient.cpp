/*
 * Installs, starts, watches and stops the fake game client for tests. A started client is known by
 * its process id, which also names the JSON record it leaves in its folder; waiting for that file
 * is how a test learns that the client is ready. Clients started here are collected by
 * FakeGameClientProcess, while those started by other code are only signalled and watched until
 * their id disappears.
 */
#include "support/FakeGameClient.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

extern char** environ;

namespace launcher::tests {

namespace fs = std::filesystem;

namespace {

// Gives nullopt only when the file cannot be opened. Malformed JSON or a missing required field
// raises an nlohmann exception. Block and token may be absent, but a token that is present needs
// all four of its fields.
std::optional<FakeGameRecord> ReadRecord(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const auto json = nlohmann::json::parse(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    FakeGameRecord record;
    record.Pid = json.at("pid").get<std::int64_t>();
    record.Cwd = json.at("cwd").get<std::string>();
    record.Exe = json.at("exe").get<std::string>();
    record.Argv = json.at("argv").get<std::vector<std::string>>();
    record.Fds = json.at("fds").get<std::vector<int>>();
    if (json.contains("block")) record.Block = json["block"].get<std::string>();
    if (json.contains("token")) {
        const auto& token = json["token"];
        record.Token = FakeGameTokenFields{token.at("account").get<std::string>(), token.at("serverId").get<std::int32_t>(),
                                           token.at("character").get<std::int32_t>(), token.at("ip").get<std::string>()};
    }
    return record;
}

}  // namespace

fs::path FakeGameClientProgram() { return FAKE_GAME_CLIENT_PROGRAM; }

fs::path InstallFakeGameClient(const fs::path& file) {
    fs::create_directories(file.parent_path());
    fs::copy_file(FakeGameClientProgram(), file, fs::copy_options::overwrite_existing);
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return file;
}

std::optional<FakeGameRecord> WaitForFakeGameRecord(const fs::path& folder, std::int64_t pid,
                                                    std::chrono::milliseconds timeout) {
    // For pid 42 the file is fake-game-client-42.json, so records of several runs can share a
    // folder.
    const fs::path file = folder / ("fake-game-client-" + std::to_string(pid) + ".json");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The deadline is checked before the file, so a timeout of zero gives nullopt without looking.
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        if (fs::exists(file, ec)) return ReadRecord(file);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

bool WaitForProcessGone(std::int64_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Signal 0 sends nothing and only asks whether the id exists. An ended process that its
        // parent has not collected still exists, so this turns true only after collection. Other
        // errors, such as a lack of permission, count as still present.
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool StopFakeGameClient(std::int64_t pid, const fs::path& executable) {
    if (pid <= 0) return true;
    std::error_code ec;
    // The link gives the absolute path with symbolic links resolved, so `executable` must be
    // written the same way to match.
    const fs::path running = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    // The link cannot be read once the process has ended, even if it is not yet collected; then
    // waiting is enough and no signal is sent.
    if (ec) return WaitForProcessGone(pid);
    if (running != executable) return true;  // the id is someone else's by now
    kill(static_cast<pid_t>(pid), SIGTERM);
    return WaitForProcessGone(pid);
}

FakeGameClientProcess::FakeGameClientProcess(const fs::path& executable, const std::vector<std::string>& arguments,
                                             const std::vector<std::pair<std::string, std::string>>& environment)
    : _folder(executable.parent_path()) {
    // All strings are in place before pointers to them are taken, since a growing vector may move
    // them. Both pointer lists end with the null that posix_spawn requires, and the strings
    // outlive the call.
    std::vector<std::string> argvText{executable.string()};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
    for (const auto& [name, value] : environment) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The client starts in the folder of its executable, which is where WaitUntilReady looks for
    // the record. The change happens before the program is opened, so pass an absolute path.
    posix_spawn_file_actions_addchdir_np(&actions, _folder.c_str());
    pid_t pid = -1;
    const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) throw std::runtime_error("cannot start " + executable.string());
    _pid = pid;
}

FakeGameClientProcess::~FakeGameClientProcess() { Stop(); }

std::optional<FakeGameRecord> FakeGameClientProcess::WaitUntilReady(std::chrono::milliseconds timeout) {
    return WaitForFakeGameRecord(_folder, _pid, timeout);
}

// Returns -1 when there is nothing to stop, and also when the client was ended by a signal instead
// of exiting.
int FakeGameClientProcess::Stop() {
    if (_pid <= 0) return -1;
    kill(static_cast<pid_t>(_pid), SIGTERM);
    int status = 0;
    // A signal arriving in the test process can interrupt the wait; it is then repeated so that
    // the client is still collected.
    while (waitpid(static_cast<pid_t>(_pid), &status, 0) < 0 && errno == EINTR) {
    }
    // Once collected, the id may be given to another process. Clearing it keeps a second Stop,
    // such as the destructor's, from signalling that one.
    _pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace launcher::tests
