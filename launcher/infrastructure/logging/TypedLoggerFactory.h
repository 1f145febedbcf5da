#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "launcher/infrastructure/logging/LogPipeline.h"
#include "launcher/infrastructure/logging/Logger.h"

namespace launcher::infrastructure::logging {

// Hands out loggers by category over one pipeline, which it closes when disposed.
class TypedLoggerFactory {
public:
    explicit TypedLoggerFactory(std::shared_ptr<LogPipeline> pipeline);

    Logger CreateLogger(std::string_view category) const;
    // The category named by T::LogCategory.
    template <class T>
    Logger CreateLogger() const {
        return CreateLogger(T::LogCategory);
    }
    void Dispose() noexcept;

private:
    std::shared_ptr<LogPipeline> _pipeline;
};

}  // namespace launcher::infrastructure::logging
