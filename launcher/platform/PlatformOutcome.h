#pragma once
#include <string>
#include <utility>

namespace launcher::platform {

// Result of a platform call that may be unavailable on this system: when it did not succeed,
// Reason says what could not be done, for the caller to log.
struct PlatformOutcome {
    bool Succeeded = false;
    std::string Reason;

    static PlatformOutcome Ok() { return {true, {}}; }
    static PlatformOutcome Failed(std::string reason) { return {false, std::move(reason)}; }
    explicit operator bool() const noexcept { return Succeeded; }
};

}  // namespace launcher::platform
