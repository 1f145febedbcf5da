#pragma once
// Hands work to the window thread. After Shutdown every call refuses at once and waiting
// callers are released, so a worker never hangs on a window that has gone.
#include <chrono>
#include <cstdint>
#include <functional>

namespace launcher::platform {

using DelayedWorkId = std::uint64_t;

class IUiDispatcher {
public:
    virtual ~IUiDispatcher() = default;

    virtual bool IsOnUiThread() const = 0;
    // Queues work; false when refused (after Shutdown).
    virtual bool Post(std::function<void()> work) = 0;
    // Runs work on the window thread and waits for it (inline when called there). True when it
    // ran; false when it was refused or dropped by Shutdown before it ran. A failure of the work
    // is raised again in the caller.
    virtual bool InvokeSync(std::function<void()> work) = 0;
    // Runs work on the window thread after the delay; 0 when refused.
    virtual DelayedWorkId PostDelayed(std::chrono::milliseconds delay, std::function<void()> work) = 0;
    // Forgets delayed work that has not started; unknown ids are ignored.
    virtual void CancelDelayed(DelayedWorkId id) = 0;
    // Refuses new work, drops queued and delayed work and releases every waiting caller.
    virtual void Shutdown() = 0;
};

}  // namespace launcher::platform
