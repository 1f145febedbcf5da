#pragma once
// Running an installer with administrator rights (after the user agrees) and waiting for it.
#include <filesystem>
#include <optional>
#include <string>

namespace launcher::platform {

class IElevatedRunner {
public:
    virtual ~IElevatedRunner() = default;
    // The installer's exit code; nullopt when no process was started. Raises when the user
    // refuses or the program cannot be started.
    virtual std::optional<int> RunElevatedAndWait(const std::filesystem::path& program, const std::string& arguments) = 0;
};

}  // namespace launcher::platform
