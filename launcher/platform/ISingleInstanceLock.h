#pragma once
// A named lock held by one process at a time (the stand-in for a named system-wide mutex).
// A holder that ends, however it ends, releases it.
#include <memory>
#include <string>

namespace launcher::platform {

// Held while it lives.
class IHeldInstanceLock {
public:
    virtual ~IHeldInstanceLock() = default;
};

class ISingleInstanceLock {
public:
    virtual ~ISingleInstanceLock() = default;
    // The held lock, or nullptr when another holder (this process included) has it.
    // Raises IoError when the lock cannot be made at all.
    virtual std::unique_ptr<IHeldInstanceLock> TryAcquire(const std::string& name) = 0;
    // True while some process holds the lock. Never raises: a lock that cannot be probed is
    // reported as not held.
    virtual bool IsHeld(const std::string& name) = 0;
};

}  // namespace launcher::platform
