#pragma once
// A loop over items with at most maxDegree bodies running at once, on the calling thread and
// up to maxDegree - 1 threads of its own (never the shared pool, so a loop inside pool work
// cannot starve it). The first failure stops new items from starting and cancels the token
// handed to the bodies; running bodies finish, then that failure is rethrown. Cancellation of
// the caller's token stops new items too and raises OperationCanceled once all have ended.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <iterator>
#include <mutex>
#include <ranges>
#include <thread>
#include <type_traits>
#include <vector>

#include "launcher/core/CancellationToken.h"
#include "launcher/core/CancellationTokenSource.h"
#include "launcher/core/Errors.h"

namespace launcher::core::Parallel {

// True when the exception is an OperationCanceled.
inline bool IsCanceled(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const OperationCanceled&) {
        return true;
    } catch (...) {
        return false;
    }
}

// maxDegree: at least 1, or -1 for the processor count. fn is called as fn(item, token) or
// fn(item), from several threads at once.
template <std::ranges::forward_range Range, typename Fn>
void ForEach(Range&& items, int maxDegree, const CancellationToken& token, Fn&& fn) {
    if (maxDegree == -1) maxDegree = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (maxDegree < 1)
        throw ArgumentOutOfRangeError("maxDegree", "The degree of parallelism must be positive or -1.");
    token.ThrowIfCancellationRequested();

    std::vector<std::ranges::iterator_t<Range>> work;
    for (auto it = std::ranges::begin(items); it != std::ranges::end(items); ++it) work.push_back(it);
    if (work.empty()) return;

    // Fires on the caller's cancellation or on the first failure.
    auto inner = CancellationTokenSource::CreateLinkedTokenSource(token);
    const CancellationToken innerToken = inner->Token();
    std::atomic<size_t> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;

    auto worker = [&] {
        while (!innerToken.IsCancellationRequested()) {
            const size_t index = next.fetch_add(1);
            if (index >= work.size()) return;
            try {
                auto&& item = *work[index];
                if constexpr (std::is_invocable_v<Fn&, decltype(item), const CancellationToken&>)
                    fn(item, innerToken);
                else
                    fn(item);
            } catch (...) {
                {
                    std::lock_guard lock(failureMutex);
                    // A body ending because of the caller's cancellation is not a failure of its own.
                    if (!failure && !(token.IsCancellationRequested() && IsCanceled(std::current_exception())))
                        failure = std::current_exception();
                }
                inner->Cancel();
            }
        }
    };

    const size_t threads = std::min(work.size(), static_cast<size_t>(maxDegree)) - 1;
    std::vector<std::thread> helpers;
    helpers.reserve(threads);
    try {
        for (size_t i = 0; i < threads; ++i) helpers.emplace_back(worker);
    } catch (...) {
        // No more threads: run with those that started.
    }
    worker();
    for (auto& helper : helpers) helper.join();

    if (failure) std::rethrow_exception(failure);
    token.ThrowIfCancellationRequested();
}

}  // namespace launcher::core::Parallel
