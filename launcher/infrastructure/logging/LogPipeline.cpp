#include "launcher/infrastructure/logging/LogPipeline.h"

namespace launcher::infrastructure::logging {
namespace {

bool MatchesPrefix(std::string_view category, std::string_view prefix) {
    if (category.size() < prefix.size() || category.compare(0, prefix.size(), prefix) != 0) return false;
    return category.size() == prefix.size() || category[prefix.size()] == '.';
}

}  // namespace

LogPipeline::LogPipeline(LogLevel minimumLevel, std::vector<std::pair<std::string, LogLevel>> overrides,
                         std::vector<std::shared_ptr<ILogEventSink>> sinks)
    : _minimumLevel(minimumLevel), _overrides(std::move(overrides)), _sinks(std::move(sinks)) {}

// Sinks may be shared with other pipelines: only an explicit Close disposes them; otherwise
// each sink closes when its last owner lets go.
LogPipeline::~LogPipeline() = default;

bool LogPipeline::IsEnabled(LogLevel level, std::string_view sourceContext) const noexcept {
    if (IsClosed()) return false;
    LogLevel floor = _minimumLevel;
    size_t best = 0;
    bool matched = false;
    for (const auto& [prefix, overrideLevel] : _overrides) {
        if (MatchesPrefix(sourceContext, prefix) && (!matched || prefix.size() > best)) {
            floor = overrideLevel;
            best = prefix.size();
            matched = true;
        }
    }
    return level >= floor;
}

void LogPipeline::Dispatch(const LogEvent& logEvent) const noexcept {
    if (IsClosed()) return;
    for (const auto& sink : _sinks) {
        try {
            sink->Emit(logEvent);
        } catch (...) {
            // A sink that fails loses this event; the caller never sees it.
        }
    }
}

void LogPipeline::Close() noexcept {
    if (_closed.exchange(true, std::memory_order_acq_rel)) return;
    for (const auto& sink : _sinks) {
        try {
            sink->Dispose();
        } catch (...) {
            // Closing runs at the end and must reach every sink; a failing one has nowhere to report.
        }
    }
}

}  // namespace launcher::infrastructure::logging
