#pragma once
// Log capture shared by the settings store tests.
#include <memory>
#include <string_view>

#include "launcher/infrastructure/logging/InMemorySink.h"
#include "launcher/infrastructure/logging/LogEvent.h"
#include "launcher/infrastructure/logging/Logger.h"

namespace launcher::tests::settings {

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
};

}  // namespace launcher::tests::settings
