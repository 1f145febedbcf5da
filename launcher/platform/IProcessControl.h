#pragma once
// Ending other processes (the take-over after a self-update); IProcessInfo tells what they run.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "launcher/platform/PlatformOutcome.h"

namespace launcher::platform {

class IProcessControl {
public:
    virtual ~IProcessControl() = default;
    // The user the process runs as; nullopt when it has ended.
    virtual std::optional<std::uint32_t> OwnerUserId(std::int64_t processId) const = 0;
    virtual std::uint32_t CurrentUserId() const = 0;
    // Ends the process at once and waits up to `wait` for it to be gone. `stillTheOne` is asked
    // once the process is pinned, so that a recycled id never ends a stranger.
    virtual PlatformOutcome TerminateAndWait(std::int64_t processId, const std::function<bool()>& stillTheOne,
                                             std::chrono::milliseconds wait) = 0;
};

}  // namespace launcher::platform
