#include "launcher/core/ThreadPool.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "launcher/core/Errors.h"

namespace launcher::core {
namespace {

constexpr size_t kDefaultMaxThreads = 256;
thread_local const ThreadPool* t_currentPool = nullptr;

size_t ProcessorCount() { return std::max<size_t>(1, std::thread::hardware_concurrency()); }

void ReportToStderr(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Unhandled exception in a thread-pool work item: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Unhandled exception in a thread-pool work item\n");
    }
}

}  // namespace

ThreadPool::ThreadPool(size_t minThreads, size_t maxThreads)
    : _minThreads(minThreads == 0 ? ProcessorCount() : minThreads),
      _maxThreads(std::max(_minThreads, maxThreads == 0 ? kDefaultMaxThreads : maxThreads)) {}

ThreadPool::~ThreadPool() {
    try {
        Shutdown();
    } catch (...) {
        // Destroyed from one of its own workers: nothing can be joined safely.
    }
}

ThreadPool& ThreadPool::Shared() {
    static ThreadPool* const pool = new ThreadPool();
    return *pool;
}

void ThreadPool::Run(std::function<void()> work) { Shared().Post(std::move(work)); }

void ThreadPool::SetUnhandledExceptionHandler(FailureHandler handler) {
    Shared().SetFailureHandler(std::move(handler));
}

void ThreadPool::Post(std::function<void()> work) {
    if (!work) return;
    std::lock_guard lock(_mutex);
    _queue.push_back(std::move(work));
    // Start the base threads lazily, then grow when queued work outnumbers the threads that are
    // not running an item (so every queued item has a thread that will take it).
    while (_threads.size() < _minThreads) StartThreadLocked();
    if (_queue.size() > _threads.size() - _busyThreads && _threads.size() < _maxThreads)
        StartThreadLocked();
    _workAvailable.notify_one();
}

void ThreadPool::SetFailureHandler(FailureHandler handler) {
    std::lock_guard lock(_mutex);
    _failureHandler = std::move(handler);
}

bool ThreadPool::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(_mutex);
    return _idle.wait_for(lock, timeout, [&] { return _queue.empty() && _busyThreads == 0; });
}

void ThreadPool::Shutdown() {
    if (t_currentPool == this) throw InvalidOperationError("A thread pool cannot be shut down from its own worker.");
    // Running items may post more work, which starts threads of its own: join until none is
    // left, or a thread that ended while stopping would count as a live worker afterwards.
    std::unique_lock lock(_mutex);
    for (;;) {
        _stopping = true;
        std::vector<std::thread> threads;
        threads.swap(_threads);
        if (!threads.empty()) {
            lock.unlock();
            _workAvailable.notify_all();
            for (auto& thread : threads) thread.join();
            lock.lock();
            continue;
        }
        if (_queue.empty()) break;
        // Work posted after the last thread ended runs here, so that none is lost.
        auto work = std::move(_queue.front());
        _queue.pop_front();
        ++_busyThreads;
        lock.unlock();
        RunItem(work);
        lock.lock();
        --_busyThreads;
    }
    _stopping = false;
    _idle.notify_all();
}

size_t ThreadPool::ThreadCount() const {
    std::lock_guard lock(_mutex);
    return _threads.size();
}

void ThreadPool::StartThreadLocked() {
    try {
        _threads.emplace_back([this] { WorkerLoop(); });
    } catch (const std::system_error&) {
        // Out of threads: the running ones take the work.
        if (_threads.empty()) throw;
    }
}

void ThreadPool::WorkerLoop() {
    t_currentPool = this;
    std::unique_lock lock(_mutex);
    for (;;) {
        _workAvailable.wait(lock, [&] { return !_queue.empty() || _stopping; });
        if (_queue.empty()) return;  // stopping, and everything queued has run
        auto work = std::move(_queue.front());
        _queue.pop_front();
        ++_busyThreads;
        lock.unlock();
        RunItem(work);
        work = nullptr;  // destroy captures outside the lock
        lock.lock();
        --_busyThreads;
        if (_queue.empty() && _busyThreads == 0) _idle.notify_all();
    }
}

void ThreadPool::RunItem(std::function<void()>& work) {
    try {
        work();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        FailureHandler handler;
        {
            std::lock_guard lock(_mutex);
            handler = _failureHandler;
        }
        try {
            if (handler)
                handler(error);
            else
                ReportToStderr(error);
        } catch (...) {
            // The handler failed too; the worker must survive.
        }
    }
}

}  // namespace launcher::core
