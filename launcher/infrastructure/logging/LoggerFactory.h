#pragma once
// The process-wide logging set-up. Start-up calls Initialize once (after the data and log
// folders exist) and Close once at the end; everything else takes loggers from it or is handed
// one by its creator.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "launcher/infrastructure/logging/HashUtils.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/infrastructure/logging/TypedLoggerFactory.h"

namespace launcher::application::configuration {
class InstallationSettings;
}

namespace launcher::infrastructure::logging {

class LoggerFactory {
public:
    LoggerFactory() = delete;

    static constexpr std::string_view NotInitializedMessage =
        "LoggerFactory not initialized. Call Initialize() first.";
    static constexpr std::string_view ConsoleOutputTemplate =
        "[{Timestamp:HH:mm:ss} {Level:u3}] {Message:lj}{NewLine}{Exception}";
    static constexpr std::string_view FileOutputTemplate =
        "[{Timestamp:yyyy-MM-dd HH:mm:ss.fff}] [{Level:u3}] [{SourceContext}] {Message:lj}{NewLine}{Exception}";
    // Our HTTP layer logs under this category (and categories below it); those events pass
    // only from Warning up, also in debug mode.
    static constexpr std::string_view HttpClientCategory = "Launcher.Http";

    // "Logs/Launcher_" + local time as yyyyMMddHHmmss + ".log" (Initialize stores it as .dlog).
    static std::filesystem::path DefaultLogPath(std::chrono::system_clock::time_point startTime);

    // Minimum level Information (Verbose in debug mode); a console sink when standard output
    // is open for writing; the scrambled file at logPath with its extension replaced by
    // ".dlog", scrambled with the installation's table. Raises IoError when the file cannot
    // be opened. Logs the installation settings' problems as its first events.
    static void Initialize(const std::filesystem::path& logPath, bool debugMode = false);
    // The same with an explicit table and console choice (tests, tools).
    static void Initialize(const std::filesystem::path& logPath, bool debugMode,
                           const HashUtils::Table& table, bool consoleSink);

    // Raise InvalidOperationError(NotInitializedMessage) before Initialize.
    static std::shared_ptr<TypedLoggerFactory> Factory();
    static Logger CreateLogger(std::string_view category);
    template <class T>
    static Logger CreateLogger() {
        return CreateLogger(T::LogCategory);
    }

    // Flushes and closes the log; later events are dropped. Never throws.
    static void Close() noexcept;
    static bool IsShuttingDown() noexcept;

    // Builds the filter the process-wide pipeline uses, over the given sinks.
    static std::shared_ptr<LogPipeline> CreatePipeline(
        bool debugMode, std::vector<std::shared_ptr<ILogEventSink>> sinks);

    // Writes what went wrong while loading the installation settings (and a warning when the
    // log table is not set): key names and reasons only, never a value.
    static void LogInstallationSettingsProblems(
        const Logger& logger, const application::configuration::InstallationSettings& settings);
};

}  // namespace launcher::infrastructure::logging
