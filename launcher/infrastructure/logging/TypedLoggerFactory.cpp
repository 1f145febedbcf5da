/*
 * Hands the same pipeline to each logger it creates, so Dispose closes it for them all; with a
 * null pipeline, Dispose does nothing.
 */
#include "launcher/infrastructure/logging/TypedLoggerFactory.h"

namespace launcher::infrastructure::logging {

TypedLoggerFactory::TypedLoggerFactory(std::shared_ptr<LogPipeline> pipeline) : _pipeline(std::move(pipeline)) {}

Logger TypedLoggerFactory::CreateLogger(std::string_view category) const {
    return Logger(_pipeline, std::string(category));
}

void TypedLoggerFactory::Dispose() noexcept {
    if (_pipeline) _pipeline->Close();
}

}  // namespace launcher::infrastructure::logging
