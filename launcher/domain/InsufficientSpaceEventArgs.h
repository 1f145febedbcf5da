#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "launcher/core/TaskCompletionSource.h"

namespace launcher::domain {

// The update needs more space than the drive has. The engine waits on UserResponse (true: check
// again, false: give up); the shell completes it once. Hold the record by std::shared_ptr: the
// shell keeps it while the question is open.
class InsufficientSpaceEventArgs {
public:
    InsufficientSpaceEventArgs(int64_t requiredBytes, int64_t availableBytes, std::string drivePath)
        : _requiredBytes(requiredBytes), _availableBytes(availableBytes), _drivePath(std::move(drivePath)) {}
    InsufficientSpaceEventArgs(const InsufficientSpaceEventArgs&) = delete;
    InsufficientSpaceEventArgs& operator=(const InsufficientSpaceEventArgs&) = delete;

    int64_t RequiredBytes() const noexcept { return _requiredBytes; }
    int64_t AvailableBytes() const noexcept { return _availableBytes; }
    // Not clamped: negative when more is free than needed.
    int64_t MissingBytes() const noexcept { return _requiredBytes - _availableBytes; }
    // The root of the file system that holds the game folder.
    const std::string& DrivePath() const noexcept { return _drivePath; }

    // Copies share the one answer.
    core::TaskCompletionSource<bool> UserResponse() const { return _userResponse; }

private:
    int64_t _requiredBytes;
    int64_t _availableBytes;
    std::string _drivePath;
    core::TaskCompletionSource<bool> _userResponse;
};

}  // namespace launcher::domain
