// Runs independent tasks on a few threads of their own.
#pragma once

#include <cstddef>
#include <functional>

namespace launcher::native::hdiff {

// Calls task(i) once for every i in [0, count) on up to `threads` threads (0: one per
// hardware thread), each thread taking the next index as it goes. Rethrows here the exception
// of the lowest index that failed, so that nothing escapes a worker. When no thread can be
// started the tasks run on the calling thread.
void run_parallel(size_t count, unsigned threads, const std::function<void(size_t)>& task);

// The number of threads `threads` stands for (0: one per hardware thread).
unsigned thread_count(unsigned threads);

}  // namespace launcher::native::hdiff
