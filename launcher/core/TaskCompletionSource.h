#pragma once
// A one-shot result: set once (value, failure or cancellation) and awaited by any number of
// threads. Copies share the same result.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "launcher/core/CancellationToken.h"
#include "launcher/core/Errors.h"

namespace launcher::core {

template <typename T>
class TaskCompletionSource {
public:
    TaskCompletionSource() : _state(std::make_shared<State>()) {}

    // Raises InvalidOperationError when a result was already set.
    void SetResult(T value) {
        if (!TrySetResult(std::move(value))) ThrowAlreadyCompleted();
    }
    void SetException(std::exception_ptr error) {
        if (!TrySetException(std::move(error))) ThrowAlreadyCompleted();
    }
    void SetCanceled() {
        if (!TrySetCanceled()) ThrowAlreadyCompleted();
    }

    // Each returns false (and changes nothing) when a result was already set.
    bool TrySetResult(T value) {
        return Complete([&](State& s) { s.value.emplace(std::move(value)); });
    }
    bool TrySetException(std::exception_ptr error) {
        if (!error) error = std::make_exception_ptr(InvalidOperationError("No exception was given."));
        return Complete([&](State& s) { s.error = std::move(error); });
    }
    bool TrySetCanceled() {
        return Complete([](State& s) { s.canceled = true; });
    }

    bool IsCompleted() const {
        std::lock_guard lock(_state->mutex);
        return _state->completed;
    }
    bool IsCanceled() const {
        std::lock_guard lock(_state->mutex);
        return _state->canceled;
    }
    bool IsFaulted() const {
        std::lock_guard lock(_state->mutex);
        return _state->error != nullptr;
    }

    // Blocks until the result is set and returns it; rethrows a set failure, raises
    // OperationCanceled when the result was cancelled or the token fires first.
    T Wait(const CancellationToken& token = {}) const {
        std::unique_lock lock(_state->mutex);
        token.ThrowIfCancellationRequested();
        if (!_state->wake.wait(lock, token.StopToken(), [&] { return _state->completed; }))
            throw OperationCanceled();
        return ResultLocked();
    }

    // As Wait, but nullopt when the timeout passes first.
    std::optional<T> WaitFor(std::chrono::milliseconds timeout, const CancellationToken& token = {}) const {
        std::unique_lock lock(_state->mutex);
        token.ThrowIfCancellationRequested();
        if (!_state->wake.wait_for(lock, token.StopToken(), timeout, [&] { return _state->completed; })) {
            if (token.IsCancellationRequested()) throw OperationCanceled();
            return std::nullopt;
        }
        return ResultLocked();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable_any wake;
        bool completed = false;
        bool canceled = false;
        std::optional<T> value;
        std::exception_ptr error;
    };

    // A waiter may destroy this object (and its copy of the state) as soon as it sees the
    // result, before the notification below: the setter holds the state alive itself and never
    // touches `this` after the unlock.
    template <typename Setter>
    bool Complete(Setter&& set) {
        const std::shared_ptr<State> state = _state;
        {
            std::lock_guard lock(state->mutex);
            if (state->completed) return false;
            set(*state);
            state->completed = true;
        }
        state->wake.notify_all();
        return true;
    }

    T ResultLocked() const {
        if (_state->error) std::rethrow_exception(_state->error);
        if (_state->canceled) throw OperationCanceled("A task was canceled.");
        return *_state->value;
    }

    [[noreturn]] static void ThrowAlreadyCompleted() {
        throw InvalidOperationError(
            "An attempt was made to transition a task to a final state when it had already completed.");
    }

    std::shared_ptr<State> _state;
};

}  // namespace launcher::core
