#pragma once
// Fire-and-forget work on worker threads. The pool starts with one thread per processor and
// adds a thread whenever work is waiting and every thread is busy (up to a maximum), so that
// long blocking items cannot starve short ones. A failing item is reported to the failure
// handler; an exception never ends the process.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace launcher::core {

class ThreadPool {
public:
    using FailureHandler = std::function<void(std::exception_ptr)>;

    // minThreads 0: the processor count. maxThreads 0: a generous default (at least minThreads).
    explicit ThreadPool(size_t minThreads = 0, size_t maxThreads = 0);
    // Runs the queued work to its end and joins the threads.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // The process-wide pool (never destroyed; work still running at exit ends with the process).
    static ThreadPool& Shared();
    // Posts to the shared pool.
    static void Run(std::function<void()> work);
    // Sets the shared pool's failure handler (nullptr: the message goes to stderr).
    static void SetUnhandledExceptionHandler(FailureHandler handler);

    void Post(std::function<void()> work);
    void SetFailureHandler(FailureHandler handler);

    // Waits until no work is queued or running; false when the timeout passed first.
    bool WaitIdle(std::chrono::milliseconds timeout);
    // Orderly stop for tests and shut-down: runs what is queued, joins every thread. Work posted
    // afterwards starts new threads. Raises InvalidOperationError when called from a worker.
    void Shutdown();

    size_t ThreadCount() const;

private:
    void StartThreadLocked();
    void WorkerLoop();
    void RunItem(std::function<void()>& work);

    const size_t _minThreads;
    const size_t _maxThreads;
    mutable std::mutex _mutex;
    std::condition_variable _workAvailable;
    std::condition_variable _idle;
    std::deque<std::function<void()>> _queue;
    std::vector<std::thread> _threads;
    size_t _busyThreads = 0;
    bool _stopping = false;
    FailureHandler _failureHandler;
};

}  // namespace launcher::core
