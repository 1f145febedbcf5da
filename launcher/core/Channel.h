#pragma once
// An unbounded queue between producers and consumers that the producer side closes. Readers
// drain what was written before the close, then get nullopt.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "launcher/core/CancellationToken.h"
#include "launcher/core/Errors.h"

namespace launcher::core {

template <typename T>
class Channel {
public:
    Channel() = default;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // False when the channel is closed (the item is dropped).
    bool TryWrite(T item) {
        {
            std::lock_guard lock(_mutex);
            if (_closed) return false;
            _items.push_back(std::move(item));
        }
        _changed.notify_one();
        return true;
    }

    // Raises InvalidOperationError when the channel is closed.
    void Write(T item) {
        if (!TryWrite(std::move(item))) throw InvalidOperationError("The channel has been closed.");
    }

    // Closes the writing side; waiting readers wake. False when it was already closed.
    bool Complete() {
        {
            std::lock_guard lock(_mutex);
            if (_closed) return false;
            _closed = true;
        }
        _changed.notify_all();
        return true;
    }

    // The next item, waiting for one; nullopt once the channel is closed and drained.
    // Raises OperationCanceled when the token is or becomes cancelled while waiting.
    std::optional<T> Read(const CancellationToken& token = {}) {
        std::unique_lock lock(_mutex);
        token.ThrowIfCancellationRequested();
        if (!_changed.wait(lock, token.StopToken(), [&] { return !_items.empty() || _closed; }))
            throw OperationCanceled();
        return PopLocked();
    }

    // The next item if one is queued, without waiting.
    std::optional<T> TryRead() {
        std::lock_guard lock(_mutex);
        return PopLocked();
    }

    size_t Count() const {
        std::lock_guard lock(_mutex);
        return _items.size();
    }
    bool IsClosed() const {
        std::lock_guard lock(_mutex);
        return _closed;
    }
    // Closed and drained: no item will come any more.
    bool IsCompleted() const {
        std::lock_guard lock(_mutex);
        return _closed && _items.empty();
    }

private:
    std::optional<T> PopLocked() {
        if (_items.empty()) return std::nullopt;
        std::optional<T> item(std::move(_items.front()));
        _items.pop_front();
        return item;
    }

    mutable std::mutex _mutex;
    std::condition_variable_any _changed;
    std::deque<T> _items;
    bool _closed = false;
};

}  // namespace launcher::core
