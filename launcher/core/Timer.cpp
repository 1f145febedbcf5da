#include "launcher/core/Timer.h"

#include <algorithm>
#include <mutex>

#include "launcher/core/ThreadPool.h"
#include "launcher/core/TimerQueue.h"

namespace launcher::core {

struct Timer::State : std::enable_shared_from_this<Timer::State> {
    std::function<void()> callback;
    std::chrono::milliseconds period{0};
    std::mutex mutex;
    bool disposed = false;
    TimerQueue::Id entry = 0;
    TimerQueue::Clock::time_point due;

    void ScheduleLocked() {
        std::weak_ptr<State> weak = weak_from_this();
        entry = TimerQueue::Shared().Schedule(due, [weak] {
            if (auto state = weak.lock()) state->Fire();
        });
    }

    // On the timer queue's thread: hand the call to the pool and schedule the next one.
    void Fire() {
        std::lock_guard lock(mutex);
        if (disposed) return;
        ThreadPool::Run([self = shared_from_this()] {
            {
                std::lock_guard lock(self->mutex);
                if (self->disposed) return;
            }
            self->callback();
        });
        if (period.count() <= 0) {
            entry = 0;
            return;
        }
        due += period;
        // After a long stall, resume the rhythm from now instead of firing a burst.
        if (due < TimerQueue::Clock::now()) due = TimerQueue::Clock::now() + period;
        ScheduleLocked();
    }
};

Timer::Timer(std::function<void()> callback, std::chrono::milliseconds dueTime,
             std::chrono::milliseconds period)
    : _state(std::make_shared<State>()) {
    _state->callback = std::move(callback);
    _state->period = period;
    std::lock_guard lock(_state->mutex);
    _state->due = TimerQueue::Clock::now() + dueTime;
    // A negative due time leaves the timer stopped.
    if (_state->callback && dueTime.count() >= 0) _state->ScheduleLocked();
}

Timer::~Timer() { Dispose(); }

void Timer::Dispose() {
    TimerQueue::Id entry;
    {
        std::lock_guard lock(_state->mutex);
        if (_state->disposed) return;
        _state->disposed = true;
        entry = _state->entry;
        _state->entry = 0;
    }
    if (entry != 0) TimerQueue::Shared().Cancel(entry);
}

}  // namespace launcher::core
