#include "launcher/core/CancellationToken.h"

#include <condition_variable>
#include <mutex>

#include "launcher/core/Errors.h"

namespace launcher::core {

void CancellationToken::ThrowIfCancellationRequested() const {
    if (_token.stop_requested()) throw OperationCanceled();
}

bool CancellationToken::WaitFor(std::chrono::milliseconds duration) const {
    if (_token.stop_requested()) return false;
    if (duration.count() > 0) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // Nothing notifies the variable: it returns on timeout or on a stop request only.
        const auto deadline = std::chrono::steady_clock::now() + duration;
        while (!_token.stop_requested() && std::chrono::steady_clock::now() < deadline)
            wake.wait_until(lock, _token, deadline, [] { return false; });
    }
    return !_token.stop_requested();
}

void CancellationToken::Delay(std::chrono::milliseconds duration) const {
    if (!WaitFor(duration)) throw OperationCanceled();
}

CancellationRegistration::CancellationRegistration(const CancellationToken& token,
                                                   std::function<void()> callback) {
    if (!callback || !token.CanBeCanceled()) return;
    _callback = std::make_unique<std::stop_callback<std::function<void()>>>(token.StopToken(),
                                                                           std::move(callback));
}

// Destroying the stop_callback unregisters it and waits for a callback running on another thread.
CancellationRegistration::~CancellationRegistration() = default;

}  // namespace launcher::core
