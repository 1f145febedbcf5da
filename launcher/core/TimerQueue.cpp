/*
 * Runs callbacks one at a time on a single thread, earliest due time first. Schedule adds an entry
 * under the mutex and signals _changed; Loop then looks at the earliest entry again, removes it
 * once due and calls it with the mutex released. _running holds the id of the call in progress, so
 * that Cancel can wait for it.
 */
#include "launcher/core/TimerQueue.h"

namespace launcher::core {

TimerQueue::TimerQueue() : _thread([this] { Loop(); }) {}

TimerQueue::~TimerQueue() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _changed.notify_all();
    if (_thread.get_id() == std::this_thread::get_id())
        _thread.detach();
    else
        _thread.join();
}

TimerQueue& TimerQueue::Shared() {
    static TimerQueue* const queue = new TimerQueue();
    return *queue;
}

TimerQueue::Id TimerQueue::Schedule(Clock::time_point due, std::function<void()> callback) {
    Id id;
    {
        std::lock_guard lock(_mutex);
        id = _nextId++;
        _entries.emplace(due, std::make_pair(id, std::move(callback)));
    }
    // Loop and waiting Cancel calls share _changed, so notify_one could wake the wrong one.
    _changed.notify_all();
    return id;
}

bool TimerQueue::Cancel(Id id) {
    std::unique_lock lock(_mutex);
    for (auto it = _entries.begin(); it != _entries.end(); ++it) {
        if (it->second.first == id) {
            _entries.erase(it);
            return true;
        }
    }
    // On the queue's own thread this wait would never end: _running is cleared only after the
    // callback returns.
    if (std::this_thread::get_id() != _thread.get_id())
        _changed.wait(lock, [&] { return _running != id; });
    return false;
}

void TimerQueue::Loop() {
    std::unique_lock lock(_mutex);
    while (!_stopping) {
        if (_entries.empty()) {
            _changed.wait(lock);
            continue;
        }
        auto first = _entries.begin();
        const Clock::time_point due = first->first;  // the entry may go while waiting
        if (due > Clock::now()) {
            _changed.wait_until(lock, due);
            continue;
        }
        auto [id, callback] = std::move(first->second);
        _entries.erase(first);
        _running = id;
        lock.unlock();
        try {
            callback();
        } catch (...) {
            // A timer callback has nobody to report to; the queue must keep running.
        }
        // Destroys the captures while the mutex is free, so their destructors may call Schedule,
        // and before _running is cleared, so a waiting Cancel returns after they are gone.
        callback = nullptr;
        lock.lock();
        _running = 0;
        _changed.notify_all();
    }
}

}  // namespace launcher::core
