#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "launcher/domain/UpdateProgress.h"

namespace launcher::domain {

// Decides which progress reports reach the page: unpack reports of files under 20 MiB are
// dropped, in-progress reports pass at most once per 500 ms; phase changes, the first and last
// positions of a check, the start and end of a file and reports made while paused always pass.
// Safe to call from several threads; two reports handled at the same moment may both pass.
class ProgressFilter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr int64_t SmallUnpackFileBytes = 20'971'520;
    static constexpr std::chrono::milliseconds Interval{500};

    // The clock is injected for tests; a monotonic clock keeps a wall-clock step from holding
    // reports back.
    explicit ProgressFilter(Clock clock = [] { return std::chrono::steady_clock::now(); });

    bool ShouldSend(const UpdateProgress& report);

    static bool IsDropped(const UpdateProgress& report);
    static bool IsRateLimited(const UpdateProgress& report);

private:
    static constexpr int64_t kNever = INT64_MIN;

    Clock _clock;
    // Time of the last rate-limited report let through, in clock nanoseconds.
    std::atomic<int64_t> _lastProgressUpdate{kNever};
};

}  // namespace launcher::domain
