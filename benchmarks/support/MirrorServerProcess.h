#pragma once
// The standalone test mirror (launcher_test_mirror_server) serving a folder, as a process of
// its own so that its work and memory stay out of a benchmark's figures. Stopped on destruction.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace launcher::benchmarks {

class MirrorServerProcess {
public:
    MirrorServerProcess() = default;
    ~MirrorServerProcess();
    MirrorServerProcess(const MirrorServerProcess&) = delete;
    MirrorServerProcess& operator=(const MirrorServerProcess&) = delete;

    // Serves root; the CA file and the server's output go into work. False when it did not
    // come up within ten seconds.
    bool Start(const std::filesystem::path& root, const std::filesystem::path& work, int seconds = 1800);

    // "https://127.0.0.1:<port>"
    const std::string& Base() const noexcept { return _base; }
    const std::filesystem::path& CaFile() const noexcept { return _ca; }

private:
    pid_t _pid = -1;
    std::string _base;
    std::filesystem::path _ca;
};

}  // namespace launcher::benchmarks
