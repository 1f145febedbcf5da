/*
 * Turns a logging call into an event and hands it to the pipeline, with the level test made before
 * the event is built. A logger holds a shared pipeline plus its own category, so variants made for
 * other categories feed the same sinks.
 */
#include "launcher/infrastructure/logging/Logger.h"

#include <chrono>

namespace launcher::infrastructure::logging {

Logger::Logger(std::shared_ptr<const LogPipeline> pipeline, std::string sourceContext)
    : _pipeline(std::move(pipeline)), _sourceContext(std::move(sourceContext)) {}

Logger Logger::ToSink(std::shared_ptr<ILogEventSink> sink, LogLevel minimumLevel, std::string sourceContext) {
    std::vector<std::shared_ptr<ILogEventSink>> sinks;
    // A null sink is left out, so the pipeline is then built with no sinks.
    if (sink) sinks.push_back(std::move(sink));
    auto pipeline = std::make_shared<LogPipeline>(minimumLevel, std::vector<std::pair<std::string, LogLevel>>{},
                                                  std::move(sinks));
    return Logger(std::move(pipeline), std::move(sourceContext));
}

Logger Logger::ForContext(std::string sourceContext) const {
    return Logger(_pipeline, std::move(sourceContext));
}

bool Logger::IsEnabled(LogLevel level) const noexcept {
    // A default-constructed logger has no pipeline; the test stops at the null pointer and reports
    // the level as disabled.
    return _pipeline && _pipeline->IsEnabled(level, _sourceContext);
}

void Logger::Write(LogLevel level, const std::exception* ex, std::string_view messageTemplate,
                   std::vector<LogValue> arguments) const noexcept {
    // Write is public and can be reached without Log, which makes this test before capturing
    // arguments, so it is repeated here.
    if (!IsEnabled(level)) return;
    try {
        LogEvent logEvent;
        logEvent.Timestamp = std::chrono::system_clock::now();
        logEvent.Level = level;
        logEvent.SourceContext = _sourceContext;
        logEvent.Template = std::string(messageTemplate);
        logEvent.Arguments = std::move(arguments);
        if (ex != nullptr) logEvent.Exception = LogExceptionInfo::Capture(*ex);
        _pipeline->Dispatch(logEvent);
    } catch (...) {
        // Out of memory while building the event: the event is lost, the caller goes on.
    }
}

}  // namespace launcher::infrastructure::logging
