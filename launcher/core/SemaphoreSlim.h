#pragma once
// A counting semaphore with cancellable waits; by default the one-slot lock (1 of 1).
// A wait with an already-cancelled token fails at once, even when a slot is free.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "launcher/core/CancellationToken.h"
#include "launcher/core/Errors.h"

namespace launcher::core {

class SemaphoreSlim {
public:
    explicit SemaphoreSlim(int initialCount = 1, int maxCount = 1)
        : _count(initialCount), _max(maxCount) {
        if (maxCount < 1) throw ArgumentOutOfRangeError("maxCount", "The maximum count must be positive.");
        if (initialCount < 0 || initialCount > maxCount)
            throw ArgumentOutOfRangeError("initialCount", "The initial count must be between 0 and the maximum.");
    }
    SemaphoreSlim(const SemaphoreSlim&) = delete;
    SemaphoreSlim& operator=(const SemaphoreSlim&) = delete;

    // Takes a slot; raises OperationCanceled when the token is cancelled before one is free.
    void Wait(const CancellationToken& token = {}) {
        std::unique_lock lock(_mutex);
        token.ThrowIfCancellationRequested();
        if (!_released.wait(lock, token.StopToken(), [&] { return _count > 0; }))
            throw OperationCanceled();
        --_count;
    }

    // False when no slot became free within the timeout.
    bool Wait(std::chrono::milliseconds timeout, const CancellationToken& token = {}) {
        std::unique_lock lock(_mutex);
        token.ThrowIfCancellationRequested();
        if (!_released.wait_for(lock, token.StopToken(), timeout, [&] { return _count > 0; })) {
            if (token.IsCancellationRequested()) throw OperationCanceled();
            return false;
        }
        --_count;
        return true;
    }

    // Returns the count before the release; raises InvalidOperationError above the maximum.
    int Release(int releaseCount = 1) {
        int previous;
        {
            std::lock_guard lock(_mutex);
            if (releaseCount < 1)
                throw ArgumentOutOfRangeError("releaseCount", "The release count must be positive.");
            if (releaseCount > _max - _count)
                throw InvalidOperationError("Adding the specified count to the semaphore would cause it to exceed its maximum count.");
            previous = _count;
            _count += releaseCount;
        }
        if (releaseCount == 1)
            _released.notify_one();
        else
            _released.notify_all();
        return previous;
    }

    int CurrentCount() const {
        std::lock_guard lock(_mutex);
        return _count;
    }

    // Holds one slot and releases it when destroyed (or at Release()).
    class Lock {
    public:
        Lock() = default;
        Lock(Lock&& other) noexcept : _owner(other._owner) { other._owner = nullptr; }
        Lock& operator=(Lock&& other) noexcept {
            if (this != &other) {
                Release();
                _owner = other._owner;
                other._owner = nullptr;
            }
            return *this;
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        ~Lock() { Release(); }

        bool OwnsSlot() const noexcept { return _owner != nullptr; }
        explicit operator bool() const noexcept { return OwnsSlot(); }
        void Release() {
            if (_owner) std::exchange(_owner, nullptr)->Release();
        }

    private:
        friend class SemaphoreSlim;
        explicit Lock(SemaphoreSlim* owner) : _owner(owner) {}
        SemaphoreSlim* _owner = nullptr;
    };

    // auto lock = _lock.Acquire(token);
    [[nodiscard]] Lock Acquire(const CancellationToken& token = {}) {
        Wait(token);
        return Lock(this);
    }
    // nullopt when no slot became free within the timeout.
    [[nodiscard]] std::optional<Lock> TryAcquire(std::chrono::milliseconds timeout,
                                                 const CancellationToken& token = {}) {
        if (!Wait(timeout, token)) return std::nullopt;
        return Lock(this);
    }

private:
    mutable std::mutex _mutex;
    std::condition_variable_any _released;
    int _count;
    int _max;
};

}  // namespace launcher::core
