/*
 * Holds one answer under a mutex and wakes the waiters once it is set.
 */
#include "launcher/domain/ResponseCompletion.h"

#include <stop_token>

namespace launcher::domain {

bool ResponseCompletion::TrySetResult(bool value) {
    {
        std::lock_guard lock(_mutex);
        if (_value) return false;
        _value = value;
    }
    // Notifying after the lock is released spares a woken waiter from blocking on the mutex again.
    _changed.notify_all();
    return true;
}

bool ResponseCompletion::IsCompleted() const {
    std::lock_guard lock(_mutex);
    return _value.has_value();
}

std::optional<bool> ResponseCompletion::Wait(const core::CancellationToken& token) const {
    std::unique_lock lock(_mutex);
    std::stop_token stop = token.StopToken();
    _changed.wait(lock, stop, [this] { return _value.has_value(); });
    // An answer that is already present is returned even if the token has fired.
    return _value;
}

}  // namespace launcher::domain
