/*
 * Takes the process-wide LoggerFactory through its life: unusable before Initialize, writing to a
 * .dlog file while open, and unusable again after Close. Loggers that were handed out earlier
 * outlive Close and then drop their events silently, whereas asking the factory for a new one
 * throws. Because the state belongs to the process, the tests must not count on what ran before
 * them.
 */
#include <gtest/gtest.h>

#include <regex>

#include "support/DlogDecoder.h"
#include "support/TempDir.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/logging/LoggerFactory.h"

namespace launcher::infrastructure::logging {
namespace {

// CreateLogger<Probe>() takes its source context from this constant, as the decoded records show.
struct Probe {
    static constexpr std::string_view LogCategory = "Launcher.Tests.Probe";
};

TEST(LoggingLoggerFactory, NotInitializedFailsWithTheFixedText) {
    LoggerFactory::Close();  // whatever ran before in this process
    try {
        LoggerFactory::Factory();
        FAIL() << "no failure";
    } catch (const core::InvalidOperationError& e) {
        EXPECT_STREQ(e.what(), "LoggerFactory not initialized. Call Initialize() first.");
    }
    EXPECT_THROW(LoggerFactory::CreateLogger<Probe>(), core::InvalidOperationError);
    EXPECT_THROW(LoggerFactory::CreateLogger("x"), core::InvalidOperationError);
}

TEST(LoggingLoggerFactory, InitializeWritesTheDlogFileAndCloseEndsIt) {
    launcher::tests::TempDir dir;
    HashUtils::Table table{};
    // The cast keeps the low eight bits: index 37 gives 262, which is stored as 6.
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 7 + 3);
    auto start = std::chrono::system_clock::now();
    // The default path is relative, so joining it puts the log inside the temporary folder; an
    // absolute path would replace the folder.
    std::filesystem::path logPath = dir / LoggerFactory::DefaultLogPath(start);
    EXPECT_EQ(logPath.extension(), ".log");
    EXPECT_TRUE(std::regex_match(LoggerFactory::DefaultLogPath(start).string(),
                                 std::regex(R"(Logs/Launcher_\d{14}\.log)")));

    LoggerFactory::Initialize(logPath, false, table, false);
    EXPECT_FALSE(LoggerFactory::IsShuttingDown());
    Logger logger = LoggerFactory::CreateLogger<Probe>();
    // Debug mode is off, so this event must not reach the file; the count of two records further
    // down depends on it.
    logger.Debug("hidden without debug mode");
    logger.Information("Started {Version}", "1.0.0");
    LoggerFactory::Factory()->CreateLogger("Launcher.Http.DownloadClient").Information("hidden HTTP chatter");
    LoggerFactory::Close();
    EXPECT_TRUE(LoggerFactory::IsShuttingDown());
    logger.Information("after close");  // dropped, no failure
    EXPECT_THROW(LoggerFactory::Factory(), core::InvalidOperationError);

    std::filesystem::path dlog = logPath;
    dlog.replace_extension(".dlog");
    ASSERT_TRUE(std::filesystem::exists(dlog));
    EXPECT_FALSE(std::filesystem::exists(logPath));

    // A second start in the same second appends to the same file.
    LoggerFactory::Initialize(logPath, true, table, false);
    LoggerFactory::CreateLogger<Probe>().Debug("second start {N}", 2);
    LoggerFactory::Close();

    auto records = launcher::tests::DlogDecoder::DecodeFile(dlog, table);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].ends_with("] [INF] [Launcher.Tests.Probe] Started 1.0.0")) << records[0];
    EXPECT_TRUE(records[1].ends_with("] [DBG] [Launcher.Tests.Probe] second start 2")) << records[1];
}

TEST(LoggingLoggerFactory, OpenFailureReachesTheCaller) {
    launcher::tests::TempDir dir;
    launcher::tests::WriteText(dir / "Logs", "a file where the folder should be");
    EXPECT_THROW(LoggerFactory::Initialize(dir / "Logs" / "Launcher_1.log", false, HashUtils::Table{}, false),
                 core::IoError);
    // A failed Initialize must leave the factory as if it had never been called, not half set up.
    EXPECT_THROW(LoggerFactory::Factory(), core::InvalidOperationError);
}

}  // namespace
}  // namespace launcher::infrastructure::logging
