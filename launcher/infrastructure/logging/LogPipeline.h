#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/infrastructure/logging/ILogEventSink.h"
#include "launcher/infrastructure/logging/LogLevel.h"

namespace launcher::infrastructure::logging {

// The filter and the sinks that loggers write into. Immutable once built; safe from any thread.
class LogPipeline {
public:
    // overrides: category prefixes with their own floor; a prefix matches the category itself
    // and every category below it ("Launcher.Http" matches "Launcher.Http.Download", not
    // "Launcher.HttpX"). The longest matching prefix wins.
    LogPipeline(LogLevel minimumLevel, std::vector<std::pair<std::string, LogLevel>> overrides,
                std::vector<std::shared_ptr<ILogEventSink>> sinks);
    ~LogPipeline();
    LogPipeline(const LogPipeline&) = delete;
    LogPipeline& operator=(const LogPipeline&) = delete;

    bool IsEnabled(LogLevel level, std::string_view sourceContext) const noexcept;
    // Hands the event to every sink; never throws. Dropped once the pipeline is closed.
    void Dispatch(const LogEvent& logEvent) const noexcept;
    // Disposes every sink once; later events are dropped. (Destroying the pipeline without
    // Close leaves the sinks to their other owners.)
    void Close() noexcept;
    bool IsClosed() const noexcept { return _closed.load(std::memory_order_acquire); }

private:
    LogLevel _minimumLevel;
    std::vector<std::pair<std::string, LogLevel>> _overrides;
    std::vector<std::shared_ptr<ILogEventSink>> _sinks;
    std::atomic<bool> _closed{false};
};

}  // namespace launcher::infrastructure::logging
