#pragma once
// A window thread driven by the test: work waits in a queue until RunPending, delayed work
// until the test moves the clock with AdvanceBy. The thread that makes it is the window thread.
// Other threads may InvokeSync; they wait until the test runs the queue or shuts down.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "launcher/platform/IUiDispatcher.h"

namespace launcher::tests {

class ManualUiDispatcher final : public platform::IUiDispatcher {
public:
    ManualUiDispatcher() : _uiThread(std::this_thread::get_id()) {}
    ~ManualUiDispatcher() override { Shutdown(); }

    bool IsOnUiThread() const override { return std::this_thread::get_id() == _uiThread; }
    bool Post(std::function<void()> work) override;
    bool InvokeSync(std::function<void()> work) override;
    platform::DelayedWorkId PostDelayed(std::chrono::milliseconds delay, std::function<void()> work) override;
    void CancelDelayed(platform::DelayedWorkId id) override;
    void Shutdown() override;

    // Runs queued work (also work queued meanwhile) until the queue is empty; the count run.
    int RunPending();
    // Moves the clock, running delayed work that falls due in time order (and the queue after
    // each).
    void AdvanceBy(std::chrono::milliseconds delta);
    std::chrono::milliseconds Now() const { return _now; }
    size_t DelayedCount() const;
    // Waits (bounded) until another thread has queued work; false on time-out.
    bool WaitForQueued(std::chrono::milliseconds timeout);

private:
    struct Waiter {
        bool Finished = false;
        bool Ran = false;
        std::exception_ptr Failure;
    };
    struct Item {
        std::function<void()> Work;
        std::shared_ptr<Waiter> Wait;
    };
    struct Delayed {
        std::chrono::milliseconds Due;
        std::function<void()> Work;
    };

    std::thread::id _uiThread;
    mutable std::mutex _lock;
    std::condition_variable _changed;
    std::deque<Item> _queue;
    std::map<platform::DelayedWorkId, Delayed> _delayed;
    platform::DelayedWorkId _nextId = 1;
    std::chrono::milliseconds _now{0};
    bool _closed = false;
};

}  // namespace launcher::tests
