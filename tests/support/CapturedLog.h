#pragma once
// Log capture for tests of classes that take a Logger.
#include <cstddef>
#include <memory>
#include <string_view>

#include "launcher/infrastructure/logging/InMemorySink.h"
#include "launcher/infrastructure/logging/LogEvent.h"
#include "launcher/infrastructure/logging/Logger.h"

namespace launcher::tests {

struct CapturedLog {
    std::shared_ptr<infrastructure::logging::InMemorySink> sink =
        std::make_shared<infrastructure::logging::InMemorySink>();
    infrastructure::logging::Logger logger = infrastructure::logging::Logger::ToSink(sink);

    // True when an event of that level was written with exactly that template.
    bool Has(infrastructure::logging::LogLevel level, std::string_view messageTemplate) const {
        for (const auto& event : sink->Events())
            if (event.Level == level && event.Template == messageTemplate) return true;
        return false;
    }
    bool HasError(std::string_view messageTemplate) const {
        return Has(infrastructure::logging::LogLevel::Error, messageTemplate);
    }
    // How many events were written whose message, holes filled, is exactly that text.
    size_t CountMessage(std::string_view message) const {
        size_t count = 0;
        for (const auto& event : sink->Events())
            if (event.RenderMessage() == message) ++count;
        return count;
    }
    bool HasMessage(std::string_view message) const { return CountMessage(message) > 0; }
    bool HasMessage(infrastructure::logging::LogLevel level, std::string_view message) const {
        for (const auto& event : sink->Events())
            if (event.Level == level && event.RenderMessage() == message) return true;
        return false;
    }
    // Events of that level, whatever their template.
    size_t CountAt(infrastructure::logging::LogLevel level) const {
        size_t count = 0;
        for (const auto& event : sink->Events())
            if (event.Level == level) ++count;
        return count;
    }
};

}  // namespace launcher::tests
