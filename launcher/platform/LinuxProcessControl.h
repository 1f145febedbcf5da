#pragma once
#include "launcher/platform/IProcessControl.h"

namespace launcher::platform {

// /proc for the owner; a pidfd pins the process between the check and SIGKILL, and poll on it
// waits for the end.
class LinuxProcessControl final : public IProcessControl {
public:
    std::optional<std::uint32_t> OwnerUserId(std::int64_t processId) const override;
    std::uint32_t CurrentUserId() const override;
    PlatformOutcome TerminateAndWait(std::int64_t processId, const std::function<bool()>& stillTheOne,
                                     std::chrono::milliseconds wait) override;
};

}  // namespace launcher::platform
