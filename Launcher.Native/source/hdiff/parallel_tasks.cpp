/*
 * Workers and the calling thread run the same loop over a shared atomic counter, and exceptions
 * are parked per index until all threads have joined.
 */
#include "hdiff/parallel_tasks.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace launcher::native::hdiff {

// hardware_concurrency may return 0 when unknown, hence the minimum of 1.
unsigned thread_count(unsigned threads) {
    if (threads != 0) return threads;
    return std::max(1u, std::thread::hardware_concurrency());
}

void run_parallel(size_t count, unsigned threads, const std::function<void(size_t)>& task) {
    // One slot per index, written only by the thread that took that index, so no lock is needed.
    std::vector<std::exception_ptr> errors(count);
    std::atomic<size_t> next{0};
    auto body = [&] {
        for (size_t i; (i = next.fetch_add(1)) < count;) {
            try {
                task(i);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    };
    const size_t workers = std::min<size_t>(thread_count(threads), count);
    std::vector<std::thread> started;
    if (workers > 1) {
        started.reserve(workers - 1);
        try {
            for (size_t t = 1; t < workers; ++t) started.emplace_back(body);
        } catch (...) {
            // Fewer threads: the calling thread works too.
        }
    }
    body();
    // Joining comes before errors is read, and before the locals that body captures by reference
    // go away.
    for (auto& t : started) t.join();
    for (auto& e : errors)
        if (e) std::rethrow_exception(e);
}

}  // namespace launcher::native::hdiff
