/*
 * Spawns the mirror server with its output sent to a file, then polls that file until the server
 * has given its address and reported itself ready. The process id links Start to the destructor,
 * which terminates and reaps the child.
 */
#include "MirrorServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace launcher::benchmarks {

MirrorServerProcess::~MirrorServerProcess() {
    if (_pid > 0) {
        kill(_pid, SIGTERM);
        waitpid(_pid, nullptr, 0);
    }
}

bool MirrorServerProcess::Start(const std::filesystem::path& root, const std::filesystem::path& work, int seconds) {
    const std::filesystem::path out = work / "server.out";
    _ca = work / "ca.pem";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args{LAUNCHER_TEST_MIRROR_SERVER, "--root", root.string(), "--ca-out", _ca.string(),
                                  "--seconds", std::to_string(seconds)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // Keeps the destructor from signalling a process that was never started.
        _pid = -1;
        return false;
    }
    // 1000 rounds of 10 ms make the ten seconds; each round reads the file again from its
    // beginning.
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            // The prefix is ten characters long, so substr(10) leaves just the address.
            if (line.rfind("mirror 0: ", 0) == 0) _base = line.substr(10);
            if (line == "ready") return !_base.empty();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace launcher::benchmarks
