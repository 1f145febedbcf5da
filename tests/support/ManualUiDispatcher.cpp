/*
 * Queued and delayed work sits behind one lock, and work runs with that lock released, so it may
 * post, cancel or invoke again without deadlock. A synchronous call from another thread queues a
 * shared waiter with its work and sleeps until RunPending or Shutdown marks that waiter finished.
 * Delayed work is held under its id until AdvanceBy reaches its due time. Closing drops both
 * stores, and new work is then turned down.
 */
#include "support/ManualUiDispatcher.h"

namespace launcher::tests {

bool ManualUiDispatcher::Post(std::function<void()> work) {
    std::lock_guard lock(_lock);
    if (_closed) return false;
    _queue.push_back({std::move(work), nullptr});
    _changed.notify_all();
    return true;
}

bool ManualUiDispatcher::InvokeSync(std::function<void()> work) {
    // On the window thread the work runs at once, ahead of the queue: waiting here would deadlock,
    // as this thread is the one that runs the queue.
    if (IsOnUiThread()) {
        {
            std::lock_guard lock(_lock);
            if (_closed) return false;
        }
        work();
        return true;
    }
    auto wait = std::make_shared<Waiter>();
    std::unique_lock lock(_lock);
    if (_closed) return false;
    _queue.push_back({std::move(work), wait});
    _changed.notify_all();
    _changed.wait(lock, [&] { return wait->Finished; });
    if (wait->Failure) std::rethrow_exception(wait->Failure);
    return wait->Ran;
}

platform::DelayedWorkId ManualUiDispatcher::PostDelayed(std::chrono::milliseconds delay, std::function<void()> work) {
    std::lock_guard lock(_lock);
    // Ids start at 1, so 0 can mean "not scheduled".
    if (_closed) return 0;
    const auto id = _nextId++;
    _delayed[id] = {_now + delay, std::move(work)};
    return id;
}

void ManualUiDispatcher::CancelDelayed(platform::DelayedWorkId id) {
    std::lock_guard lock(_lock);
    _delayed.erase(id);
}

void ManualUiDispatcher::Shutdown() {
    std::lock_guard lock(_lock);
    if (_closed) return;
    _closed = true;
    // Ran stays false, so the woken InvokeSync reports that its work was dropped.
    for (auto& item : _queue)
        if (item.Wait) item.Wait->Finished = true;
    _queue.clear();
    _delayed.clear();
    _changed.notify_all();
}

int ManualUiDispatcher::RunPending() {
    int count = 0;
    while (true) {
        Item item;
        {
            std::lock_guard lock(_lock);
            if (_closed || _queue.empty()) return count;
            item = std::move(_queue.front());
            _queue.pop_front();
        }
        ++count;
        std::exception_ptr failure;
        try {
            item.Work();
        } catch (...) {
            failure = std::current_exception();
        }
        if (item.Wait) {
            std::lock_guard lock(_lock);
            item.Wait->Finished = true;
            item.Wait->Ran = true;
            item.Wait->Failure = failure;
            _changed.notify_all();
        } else if (failure) {
            // Nobody waits for posted work, so its exception leaves RunPending; later items stay
            // queued.
            std::rethrow_exception(failure);
        }
    }
}

void ManualUiDispatcher::AdvanceBy(std::chrono::milliseconds delta) {
    const auto target = _now + delta;
    while (true) {
        std::function<void()> work;
        {
            std::lock_guard lock(_lock);
            auto next = _delayed.end();
            // Ids ascend and the comparison is strict, so equal due times run in posting order.
            for (auto it = _delayed.begin(); it != _delayed.end(); ++it)
                if (it->second.Due <= target && (next == _delayed.end() || it->second.Due < next->second.Due))
                    next = it;
            if (_closed || next == _delayed.end()) break;
            // The clock stands at the due time while the work runs: work due at 30 that posts a 10
            // ms delay gets 40, still within a target of 50.
            _now = next->second.Due;
            work = std::move(next->second.Work);
            _delayed.erase(next);
        }
        work();
        RunPending();
    }
    std::lock_guard lock(_lock);
    _now = target;
}

size_t ManualUiDispatcher::DelayedCount() const {
    std::lock_guard lock(_lock);
    return _delayed.size();
}

bool ManualUiDispatcher::WaitForQueued(std::chrono::milliseconds timeout) {
    std::unique_lock lock(_lock);
    return _changed.wait_for(lock, timeout, [&] { return !_queue.empty() || _closed; }) && !_queue.empty();
}

}  // namespace launcher::tests
