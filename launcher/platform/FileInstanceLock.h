#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "launcher/platform/ISingleInstanceLock.h"

namespace launcher::platform {

// flock(2) on "<folder>/<name>.lock". "Global\" names live in the system temporary folder so
// that every user sees them; "Local\" names in the user's runtime folder ($XDG_RUNTIME_DIR, or
// the temporary folder). A folder given to the constructor takes every name.
// The descriptor is close-on-exec, so started programs never inherit the lock.
class FileInstanceLock final : public ISingleInstanceLock {
public:
    FileInstanceLock() = default;
    explicit FileInstanceLock(std::filesystem::path folder) : _folder(std::move(folder)) {}

    std::unique_ptr<IHeldInstanceLock> TryAcquire(const std::string& name) override;
    bool IsHeld(const std::string& name) override;

    // The lock file that stands for the name.
    std::filesystem::path LockFilePath(std::string_view name) const;

private:
    std::filesystem::path _folder;
};

}  // namespace launcher::platform
