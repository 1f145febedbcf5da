#pragma once
// A multicast event: handlers subscribe and unsubscribe from any thread. Raise calls a copy of
// the handler list taken under the lock, so a handler may subscribe or unsubscribe (itself
// included) while it runs. A handler's exception propagates to the raiser and ends that raise.
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace launcher::core {

using SubscriptionId = uint64_t;

template <typename Args = void>
class Event {
public:
    using Handler = std::function<void(const Args&)>;

    SubscriptionId Subscribe(Handler handler) {
        std::lock_guard lock(_mutex);
        const SubscriptionId id = _nextId++;
        _handlers.emplace_back(id, std::move(handler));
        return id;
    }

    // False when the id is not (or no longer) subscribed.
    bool Unsubscribe(SubscriptionId id) {
        std::lock_guard lock(_mutex);
        for (auto it = _handlers.begin(); it != _handlers.end(); ++it) {
            if (it->first == id) {
                _handlers.erase(it);
                return true;
            }
        }
        return false;
    }

    void Raise(const Args& args) const {
        for (const auto& [id, handler] : Snapshot())
            if (handler) handler(args);
    }

    size_t HandlerCount() const {
        std::lock_guard lock(_mutex);
        return _handlers.size();
    }

    void Clear() {
        std::lock_guard lock(_mutex);
        _handlers.clear();
    }

private:
    std::vector<std::pair<SubscriptionId, Handler>> Snapshot() const {
        std::lock_guard lock(_mutex);
        return _handlers;
    }

    mutable std::mutex _mutex;
    std::vector<std::pair<SubscriptionId, Handler>> _handlers;
    SubscriptionId _nextId = 1;
};

// An event without arguments.
template <>
class Event<void> {
public:
    using Handler = std::function<void()>;

    SubscriptionId Subscribe(Handler handler) {
        return _inner.Subscribe([h = std::move(handler)](const Empty&) {
            if (h) h();
        });
    }
    bool Unsubscribe(SubscriptionId id) { return _inner.Unsubscribe(id); }
    void Raise() const { _inner.Raise(Empty{}); }
    size_t HandlerCount() const { return _inner.HandlerCount(); }
    void Clear() { _inner.Clear(); }

private:
    struct Empty {};
    Event<Empty> _inner;
};

}  // namespace launcher::core
