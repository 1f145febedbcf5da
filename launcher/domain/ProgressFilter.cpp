/*
 * Sorts each report in two static, stateless tests, then applies a time gate whose only state is
 * the time of the last limited report let through.
 */
#include "launcher/domain/ProgressFilter.h"

#include <utility>

namespace launcher::domain {

ProgressFilter::ProgressFilter(Clock clock) : _clock(std::move(clock)) {}

// A file of 20,971,519 bytes is dropped and one of 20,971,520 is not; a report without a file name
// is kept whatever its size.
bool ProgressFilter::IsDropped(const UpdateProgress& report) {
    return report.MessageType == MessageType::Unpack && report.CurrentFileTotalBytes < SmallUnpackFileBytes &&
           report.CurrentFileName && !report.CurrentFileName->empty();
}

bool ProgressFilter::IsRateLimited(const UpdateProgress& report) {
    switch (report.MessageType) {
        case MessageType::Verification:
            // With 10 files, positions 2 to 9 are limited, while 0, 1 and 10 pass.
            return report.CurrentFile >= 2 && report.CurrentFile < report.TotalFiles;
        case MessageType::Download:
        case MessageType::Unpack: {
            // An unknown or zero total must leave here, before the division below.
            if (report.CurrentFileTotalBytes <= 0 || report.IsPaused) return false;
            const double share = static_cast<double>(report.CurrentFileBytes) /
                                 static_cast<double>(report.CurrentFileTotalBytes) * 100.0;
            return share > 0.0 && share < 100.0;
        }
        case MessageType::General:
            return false;
    }
    return false;
}

bool ProgressFilter::ShouldSend(const UpdateProgress& report) {
    if (IsDropped(report)) return false;
    if (!IsRateLimited(report)) return true;
    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(_clock().time_since_epoch()).count();
    const int64_t last = _lastProgressUpdate.load();
    // Testing kNever first also keeps now - INT64_MIN from overflowing.
    if (last != kNever && now - last < std::chrono::nanoseconds(Interval).count()) return false;
    _lastProgressUpdate.store(now);
    return true;
}

}  // namespace launcher::domain
