#pragma once
#include <condition_variable>
#include <mutex>
#include <optional>

#include "launcher/core/CancellationToken.h"

namespace launcher::domain {

// A one-shot answer carrying a boolean: completed once, awaited by another thread.
class ResponseCompletion {
public:
    ResponseCompletion() = default;
    ResponseCompletion(const ResponseCompletion&) = delete;
    ResponseCompletion& operator=(const ResponseCompletion&) = delete;

    // False when the answer was already given (the first one stays).
    bool TrySetResult(bool value);
    bool IsCompleted() const;
    // The answer once given; nullopt when the token fires first.
    std::optional<bool> Wait(const core::CancellationToken& token) const;

private:
    mutable std::mutex _mutex;
    mutable std::condition_variable_any _changed;
    std::optional<bool> _value;
};

}  // namespace launcher::domain
