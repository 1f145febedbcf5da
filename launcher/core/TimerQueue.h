#pragma once
// One background thread that runs short callbacks at their due time (cancel-after, timers).
// Callbacks run on that thread and must not block: longer work is handed to the thread pool.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace launcher::core {

class TimerQueue {
public:
    using Clock = std::chrono::steady_clock;
    using Id = uint64_t;

    TimerQueue();
    ~TimerQueue();
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    // The process-wide queue (never destroyed, so callbacks may be scheduled during exit).
    static TimerQueue& Shared();

    Id Schedule(Clock::time_point due, std::function<void()> callback);
    // True when the entry was removed before it ran. When it is running on another thread,
    // waits for it to end (never when called from the callback itself).
    bool Cancel(Id id);

private:
    void Loop();

    std::mutex _mutex;
    std::condition_variable _changed;
    std::multimap<Clock::time_point, std::pair<Id, std::function<void()>>> _entries;
    Id _nextId = 1;
    Id _running = 0;
    bool _stopping = false;
    std::thread _thread;
};

}  // namespace launcher::core
