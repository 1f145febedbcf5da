#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace launcher::core {

// A view of a CancellationTokenSource. A default token never fires (CancellationToken::None()).
class CancellationToken {
public:
    CancellationToken() = default;
    explicit CancellationToken(std::stop_token token) : _token(std::move(token)) {}

    static CancellationToken None() { return {}; }

    bool IsCancellationRequested() const noexcept { return _token.stop_requested(); }
    bool CanBeCanceled() const noexcept { return _token.stop_possible(); }
    // Raises OperationCanceled when cancellation was requested.
    void ThrowIfCancellationRequested() const;

    // Sleeps for the duration; returns false (early) when cancelled.
    bool WaitFor(std::chrono::milliseconds duration) const;
    // Sleeps for the duration; raises OperationCanceled when cancelled first.
    void Delay(std::chrono::milliseconds duration) const;

    const std::stop_token& StopToken() const noexcept { return _token; }

private:
    std::stop_token _token;
};

// Runs a callback when the token fires (at once when it already has); unregisters on destruction.
class CancellationRegistration {
public:
    CancellationRegistration(const CancellationToken& token, std::function<void()> callback);
    ~CancellationRegistration();
    CancellationRegistration(const CancellationRegistration&) = delete;
    CancellationRegistration& operator=(const CancellationRegistration&) = delete;

private:
    std::unique_ptr<std::stop_callback<std::function<void()>>> _callback;
};

}  // namespace launcher::core
