/*
 * Builds the logging pipeline and keeps it, together with the factory made over it, in one
 * process-wide state guarded by a mutex. Initialize builds both first, swaps them in under the
 * lock and then closes the pipeline it replaced. Factory and CreateLogger read that state and
 * throw while it is empty, which is the case before Initialize and again after Close. Closing is
 * done outside the lock.
 */
#include "launcher/infrastructure/logging/LoggerFactory.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "launcher/application/configuration/InstallationSettings.h"
#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/logging/ConsoleSink.h"
#include "launcher/infrastructure/logging/EncryptedFileSink.h"
#include "launcher/infrastructure/logging/OutputTemplateFormatter.h"

namespace launcher::infrastructure::logging {
namespace {

// The pipeline and factory are read and written under the lock and change together; the flag is
// atomic so that IsShuttingDown can read it without locking.
struct State {
    std::mutex lock;
    std::shared_ptr<LogPipeline> pipeline;
    std::shared_ptr<TypedLoggerFactory> factory;
    std::atomic<bool> shuttingDown{false};
};

State& GetState() {
    // A function-local static is built once on first use, even when threads race to it, so a call
    // made during static initialisation elsewhere also finds it ready.
    static State state;
    return state;
}

constexpr std::string_view ConfigurationCategory = "Launcher.Configuration";

}  // namespace

std::filesystem::path LoggerFactory::DefaultLogPath(std::chrono::system_clock::time_point startTime) {
    return std::filesystem::path(application::configuration::ProjectConfig::LogsFolderName) /
           ("Launcher_" + OutputTemplateFormatter::FormatLocalTime(startTime, "yyyyMMddHHmmss") + ".log");
}

std::shared_ptr<LogPipeline> LoggerFactory::CreatePipeline(bool debugMode,
                                                           std::vector<std::shared_ptr<ILogEventSink>> sinks) {
    std::vector<std::pair<std::string, LogLevel>> overrides{{std::string(HttpClientCategory), LogLevel::Warning}};
    return std::make_shared<LogPipeline>(debugMode ? LogLevel::Verbose : LogLevel::Information, std::move(overrides),
                                         std::move(sinks));
}

void LoggerFactory::Initialize(const std::filesystem::path& logPath, bool debugMode) {
    // Fetched before the logging state is touched, but reported only after the inner Initialize,
    // because CreateLogger throws while no factory is installed.
    auto settings = application::configuration::ProjectConfig::Installation();
    Initialize(logPath, debugMode, HashUtils::ScrambleTable(), ConsoleSink::IsWritableOutput(1));
    LogInstallationSettingsProblems(CreateLogger(ConfigurationCategory), *settings);
}

void LoggerFactory::Initialize(const std::filesystem::path& logPath, bool debugMode, const HashUtils::Table& table,
                               bool consoleSink) {
    std::vector<std::shared_ptr<ILogEventSink>> sinks;
    if (consoleSink) {
        sinks.push_back(std::make_shared<ConsoleSink>(
            std::make_shared<OutputTemplateFormatter>(ConsoleOutputTemplate, "\n")));
    }
    std::filesystem::path filePath = logPath;
    // Only the last extension is swapped: "Launcher_1.log" becomes "Launcher_1.dlog", and a name
    // without an extension gains ".dlog".
    filePath.replace_extension(".dlog");
    sinks.push_back(std::make_shared<EncryptedFileSink>(
        filePath, std::make_shared<OutputTemplateFormatter>(FileOutputTemplate, "\r\n"), table));

    auto pipeline = CreatePipeline(debugMode, std::move(sinks));
    auto factory = std::make_shared<TypedLoggerFactory>(pipeline);

    State& state = GetState();
    std::shared_ptr<LogPipeline> previous;
    {
        // The sinks, pipeline and factory exist by now, so an exception while building them leaves
        // the previous set installed. The lock covers just the swap.
        std::lock_guard guard(state.lock);
        previous = std::move(state.pipeline);
        state.pipeline = std::move(pipeline);
        state.factory = std::move(factory);
        // Initialize after Close makes IsShuttingDown false again.
        state.shuttingDown.store(false);
    }
    // Closed once the replacement is in place and the lock is released, so callers of Factory do
    // not wait for it and already receive the new factory.
    if (previous) previous->Close();
}

std::shared_ptr<TypedLoggerFactory> LoggerFactory::Factory() {
    State& state = GetState();
    std::lock_guard guard(state.lock);
    if (!state.factory) throw core::InvalidOperationError(std::string(NotInitializedMessage));
    // The returned shared pointer keeps the factory object alive for the caller even if Close
    // drops the state's own reference meanwhile.
    return state.factory;
}

Logger LoggerFactory::CreateLogger(std::string_view category) {
    return Factory()->CreateLogger(category);
}

void LoggerFactory::Close() noexcept {
    State& state = GetState();
    // Raised before the teardown starts, so code running while the pipeline closes already sees
    // it.
    state.shuttingDown.store(true);
    std::shared_ptr<LogPipeline> pipeline;
    std::shared_ptr<TypedLoggerFactory> factory;
    {
        std::lock_guard guard(state.lock);
        // Moving empties the state's pointers, so a second Close has nothing left to close and
        // Factory throws from here on.
        pipeline = std::move(state.pipeline);
        factory = std::move(state.factory);
    }
    // Pipeline and factory have separate try blocks so that a failure in the first does not skip
    // the second.
    try {
        if (pipeline) pipeline->Close();
    } catch (...) {
        // Logging itself is what failed; Close is noexcept and the factory must still go.
    }
    try {
        if (factory) factory->Dispose();
    } catch (...) {
        // As above: with the pipeline closed there is nothing left to report to.
    }
}

bool LoggerFactory::IsShuttingDown() noexcept { return GetState().shuttingDown.load(); }

void LoggerFactory::LogInstallationSettingsProblems(const Logger& logger,
                                                    const application::configuration::InstallationSettings& settings) {
    for (const auto& problem : settings.Problems()) {
        // A problem without a key is reported against the settings' source path, as there is no
        // key to name.
        if (problem.Key.empty()) {
            if (problem.IsError)
                logger.Error("Installation settings {Path}: {Reason}", settings.SourcePath(), problem.Reason);
            else
                logger.Warning("Installation settings {Path}: {Reason}", settings.SourcePath(), problem.Reason);
        } else {
            if (problem.IsError)
                logger.Error("Installation setting {Key}: {Reason}", problem.Key, problem.Reason);
            else
                logger.Warning("Installation setting {Key}: {Reason}", problem.Key, problem.Reason);
        }
    }
    using application::configuration::InstallationSettings;
    // A table problem has already been logged under its key by the loop above; the warning below
    // is for a table that is absent with no problem recorded, so the two do not appear together.
    bool tableProblem = std::any_of(settings.Problems().begin(), settings.Problems().end(),
                                    [](const auto& p) { return p.Key == InstallationSettings::LogScrambleTableKey; });
    if (!settings.LogScrambleTable() && !tableProblem)
        logger.Warning("Installation setting {Key}: not set; log records are written unscrambled",
                       InstallationSettings::LogScrambleTableKey);
}

}  // namespace launcher::infrastructure::logging
