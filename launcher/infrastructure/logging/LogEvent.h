#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "launcher/infrastructure/logging/LogExceptionInfo.h"
#include "launcher/infrastructure/logging/LogLevel.h"
#include "launcher/infrastructure/logging/LogValue.h"

namespace launcher::infrastructure::logging {

// One log event as the sinks receive it.
struct LogEvent {
    std::chrono::system_clock::time_point Timestamp;
    LogLevel Level = LogLevel::Information;
    std::string SourceContext;  // the logger's category; empty for none
    std::string Template;       // the message template as the caller wrote it
    std::vector<LogValue> Arguments;
    // The failure the event carries, outermost first (each inner failure follows the one that
    // wrapped it); empty when there is none.
    std::vector<LogExceptionInfo> Exception;

    // The message with its holes filled, as "{Message:lj}" shows it.
    std::string RenderMessage() const;
    // The failure's text, lines joined by newLine (no trailing break); empty when none.
    std::string RenderException(std::string_view newLine) const;
};

}  // namespace launcher::infrastructure::logging
