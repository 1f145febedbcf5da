#pragma once
// Starting another program.
#include <cstdint>
#include <string>
#include <vector>

namespace launcher::platform {

struct ProcessStartInfo {
    // The full path of the executable; the program gets it as its first argument.
    std::string FileName;
    // The arguments after the first, each one element as the program receives it.
    std::vector<std::string> Arguments;
    // The started program's working folder; empty keeps the caller's.
    std::string WorkingDirectory;
};

class IProcessStarter {
public:
    virtual ~IProcessStarter() = default;
    // Starts the program without a shell, with the caller's environment, and returns its
    // process id. Nobody has to wait for it: its end is collected on its own. Raises IoError
    // (with the errno) when it cannot be started; the text never holds the arguments.
    virtual std::int64_t Start(const ProcessStartInfo& startInfo) = 0;
};

}  // namespace launcher::platform
