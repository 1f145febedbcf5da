#pragma once
// Structured logging with message templates. Holes are named ("{Count}", "{Path}") but filled
// by position: the first distinct name takes the first argument, and so on. A hole may carry a
// format ("{Hash:X8}", "{Speed:F2}", "{Size:N0}") and an alignment ("{Name,-10}"); "{{" and "}}"
// are literal braces; a hole without an argument shows its own text; extra arguments are
// ignored. Text arguments are inserted without quotes.
//
// A Logger is a cheap value (a pipeline and a category). A default-constructed Logger drops
// everything. Logging never throws into the caller and may be done from any thread.
//
//   logger.Information("Loaded {Count} accounts from binary format", accounts.size());
//   logger.Error(ex, "Failed to load options from {Path}", path);
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/infrastructure/logging/ILogEventSink.h"
#include "launcher/infrastructure/logging/LogLevel.h"
#include "launcher/infrastructure/logging/LogPipeline.h"
#include "launcher/infrastructure/logging/LogValue.h"

namespace launcher::infrastructure::logging {

class Logger {
public:
    Logger() noexcept = default;
    explicit Logger(std::shared_ptr<const LogPipeline> pipeline, std::string sourceContext = {});

    // A logger that drops everything.
    static Logger Null() noexcept { return Logger(); }
    // A logger writing every event at or above minimumLevel into one sink (tests: pair with an
    // InMemorySink).
    static Logger ToSink(std::shared_ptr<ILogEventSink> sink,
                         LogLevel minimumLevel = LogLevel::Verbose, std::string sourceContext = {});

    // The same pipeline under another category ("SourceContext").
    Logger ForContext(std::string sourceContext) const;
    // The category named by T::LogCategory.
    template <class T>
    Logger ForContext() const {
        return ForContext(std::string(T::LogCategory));
    }

    const std::string& SourceContext() const noexcept { return _sourceContext; }
    bool IsEnabled(LogLevel level) const noexcept;

    template <class... Args>
    void Verbose(std::string_view messageTemplate, const Args&... args) const noexcept {
        Log(LogLevel::Verbose, nullptr, messageTemplate, args...);
    }
    template <class... Args>
    void Debug(std::string_view messageTemplate, const Args&... args) const noexcept {
        Log(LogLevel::Debug, nullptr, messageTemplate, args...);
    }
    template <class... Args>
    void Information(std::string_view messageTemplate, const Args&... args) const noexcept {
        Log(LogLevel::Information, nullptr, messageTemplate, args...);
    }
    template <class... Args>
    void Warning(std::string_view messageTemplate, const Args&... args) const noexcept {
        Log(LogLevel::Warning, nullptr, messageTemplate, args...);
    }
    template <class... Args>
    void Error(std::string_view messageTemplate, const Args&... args) const noexcept {
        Log(LogLevel::Error, nullptr, messageTemplate, args...);
    }
    template <class... Args>
    void Fatal(std::string_view messageTemplate, const Args&... args) const noexcept {
        Log(LogLevel::Fatal, nullptr, messageTemplate, args...);
    }

    // The same with a failure, whose type and message (and nested failures) follow the line.
    template <class... Args>
    void Verbose(const std::exception& ex, std::string_view messageTemplate, const Args&... args) const noexcept {
        Log(LogLevel::Verbose, &ex, messageTemplate, args...);
    }
    template <class... Args>
    void Debug(const std::exception& ex, std::string_view messageTemplate, const Args&... args) const noexcept {
        Log(LogLevel::Debug, &ex, messageTemplate, args...);
    }
    template <class... Args>
    void Information(const std::exception& ex, std::string_view messageTemplate, const Args&... args) const noexcept {
        Log(LogLevel::Information, &ex, messageTemplate, args...);
    }
    template <class... Args>
    void Warning(const std::exception& ex, std::string_view messageTemplate, const Args&... args) const noexcept {
        Log(LogLevel::Warning, &ex, messageTemplate, args...);
    }
    template <class... Args>
    void Error(const std::exception& ex, std::string_view messageTemplate, const Args&... args) const noexcept {
        Log(LogLevel::Error, &ex, messageTemplate, args...);
    }
    template <class... Args>
    void Fatal(const std::exception& ex, std::string_view messageTemplate, const Args&... args) const noexcept {
        Log(LogLevel::Fatal, &ex, messageTemplate, args...);
    }

    template <class... Args>
    void Log(LogLevel level, const std::exception* ex, std::string_view messageTemplate,
             const Args&... args) const noexcept {
        if (!IsEnabled(level)) return;
        try {
            std::vector<LogValue> values;
            values.reserve(sizeof...(Args));
            (values.push_back(CaptureLogValue(args)), ...);
            Write(level, ex, messageTemplate, std::move(values));
        } catch (...) {
            // An argument that cannot be captured (out of memory) loses the event, not the caller.
        }
    }

    // The untyped form the templates above end in.
    void Write(LogLevel level, const std::exception* ex, std::string_view messageTemplate,
               std::vector<LogValue> arguments) const noexcept;

private:
    std::shared_ptr<const LogPipeline> _pipeline;
    std::string _sourceContext;
};

}  // namespace launcher::infrastructure::logging
