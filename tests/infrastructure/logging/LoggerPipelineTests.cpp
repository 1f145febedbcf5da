/*
 * Follows log events from Logger through LogPipeline to the sinks and checks what is filtered,
 * captured and rendered on the way. The pipeline compares an event's level with the minimum and
 * with a floor for its category, then passes it to its sinks. InMemorySink keeps the events for
 * inspection, while the formatter and ConsoleSink tests look at the finished text. A failing sink,
 * a closed pipeline or a vanished reader must never throw into the code that logs.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "support/TempDir.h"
#include "launcher/infrastructure/logging/ConsoleSink.h"
#include "launcher/infrastructure/logging/InMemorySink.h"
#include "launcher/infrastructure/logging/LoggerFactory.h"
#include "launcher/infrastructure/logging/OutputTemplateFormatter.h"

namespace launcher::infrastructure::logging {
namespace {

void WriteAllLevels(const Logger& logger) {
    logger.Verbose("v");
    logger.Debug("d");
    logger.Information("i");
    logger.Warning("w");
    logger.Error("e");
    logger.Fatal("f");
}

// Each code is followed by a space, the last one too, which is why the expected strings in the
// table end in one.
std::string Codes(const InMemorySink& sink) {
    std::string codes;
    for (const auto& e : sink.Events()) codes += std::string(LevelCode(e.Level)) + " ";
    return codes;
}

TEST(LoggingPipeline, MinimumLevelAndHttpClientFloor) {
    struct Row {
        bool debug;
        const char* category;
        const char* expected;
    };
    // Columns are debug mode, category and the levels let through. The floor for Launcher.Http
    // holds in debug mode as well and covers categories below it such as
    // Launcher.Http.DownloadClient. Launcher.HttpX only shares the first letters and is not
    // covered, so the prefix has to end at a dot or at the end of the name.
    const Row rows[] = {
        {false, "Launcher.Update", "INF WRN ERR FTL "},
        {true, "Launcher.Update", "VRB DBG INF WRN ERR FTL "},
        {false, "Launcher.Http", "WRN ERR FTL "},
        {true, "Launcher.Http", "WRN ERR FTL "},
        {true, "Launcher.Http.DownloadClient", "WRN ERR FTL "},
        {true, "Launcher.HttpX", "VRB DBG INF WRN ERR FTL "},
        {true, "", "VRB DBG INF WRN ERR FTL "},
    };
    for (const auto& row : rows) {
        auto sink = std::make_shared<InMemorySink>();
        auto pipeline = LoggerFactory::CreatePipeline(row.debug, {sink});
        Logger logger(pipeline, row.category);
        WriteAllLevels(logger);
        EXPECT_EQ(Codes(*sink), row.expected) << row.category << " debug=" << row.debug;
        // IsEnabled must agree with what was really emitted, so its expected answer is taken from
        // the same column.
        EXPECT_EQ(logger.IsEnabled(LogLevel::Debug), std::string(row.expected).find("DBG") != std::string::npos);
    }
}

class ThrowingSink : public ILogEventSink {
public:
    void Emit(const LogEvent&) override { throw std::runtime_error("sink broken"); }
};

TEST(LoggingPipeline, FailuresStayInsideAndClosedPipelinesDrop) {
    auto good = std::make_shared<InMemorySink>();
    // The broken sink stands before the good one, so the event arrives in the good one only if the
    // pipeline carries on after a sink has thrown.
    auto pipeline = std::make_shared<LogPipeline>(LogLevel::Verbose, std::vector<std::pair<std::string, LogLevel>>{},
                                                  std::vector<std::shared_ptr<ILogEventSink>>{
                                                      std::make_shared<ThrowingSink>(), good});
    Logger logger(pipeline, "C");
    EXPECT_NO_THROW(logger.Information("still {Arrives}", "here"));
    ASSERT_EQ(good->Count(), 1u);
    EXPECT_EQ(good->Messages()[0], "still here");

    pipeline->Close();
    logger.Information("dropped");
    EXPECT_EQ(good->Count(), 1u);
    // After Close even the highest level counts as disabled, so callers that ask first can skip
    // the work.
    EXPECT_FALSE(logger.IsEnabled(LogLevel::Fatal));

    Logger null = Logger::Null();
    EXPECT_FALSE(null.IsEnabled(LogLevel::Fatal));
    EXPECT_NO_THROW(null.Error(std::runtime_error("x"), "nothing {A}", 1));
}

TEST(LoggingPipeline, CapturedEventsKeepTemplateArgumentsAndFailure) {
    auto sink = std::make_shared<InMemorySink>();
    // ForContext changes the source context but keeps the sink and the Information floor, so the
    // Debug event below is dropped.
    Logger logger = Logger::ToSink(sink, LogLevel::Information).ForContext("Launcher.Persistence.AccountRepository");
    logger.Debug("below the floor");
    logger.Error(std::runtime_error("boom"), "Failed to load accounts from {Path}", std::string("/x/launcher.bin"));
    auto events = sink->Events();
    ASSERT_EQ(events.size(), 1u);
    // The event keeps the template unrendered and the arguments apart from it, so tests can
    // compare templates without the values filled in.
    EXPECT_EQ(events[0].Template, "Failed to load accounts from {Path}");
    EXPECT_EQ(events[0].SourceContext, "Launcher.Persistence.AccountRepository");
    ASSERT_EQ(events[0].Arguments.size(), 1u);
    EXPECT_EQ(events[0].Arguments[0].AsText(), "/x/launcher.bin");
    ASSERT_EQ(events[0].Exception.size(), 1u);
    EXPECT_EQ(events[0].Exception[0].TypeName, "std::runtime_error");
    EXPECT_EQ(events[0].Exception[0].Message, "boom");
    EXPECT_TRUE(sink->Contains("boom"));
    EXPECT_EQ(sink->Templates(), std::vector<std::string>{"Failed to load accounts from {Path}"});
}

TEST(LoggingPipeline, FileTemplateRendering) {
    LogEvent e;
    std::tm tm{};
    // The year counts from 1900 and the month from 0, so these values mean January 2026.
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 2;
    tm.tm_hour = 3;
    tm.tm_min = 4;
    tm.tm_sec = 5;
    // A negative value lets mktime work out whether daylight saving applies. The time is built and
    // printed as local time, so the expected text is the same in every time zone.
    tm.tm_isdst = -1;
    // mktime gives whole seconds, so the milliseconds are added afterwards; 6 must come out as
    // ".006", padded to three digits.
    e.Timestamp = std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(6);
    e.Level = LogLevel::Warning;
    e.Template = "Value {V}";
    e.Arguments = {LogValue::Signed(7)};

    OutputTemplateFormatter file(LoggerFactory::FileOutputTemplate, "\r\n");
    // An empty source context still leaves its pair of brackets, so the columns of a record stay
    // in place.
    EXPECT_EQ(file.Format(e), "[2026-01-02 03:04:05.006] [WRN] [] Value 7\r\n");
    e.SourceContext = "Launcher.X";
    e.Exception = {{"launcher::core::IoError", "disk"}, {"std::runtime_error", "inner"}};
    EXPECT_EQ(file.Format(e),
              "[2026-01-02 03:04:05.006] [WRN] [Launcher.X] Value 7\r\n"
              "launcher::core::IoError: disk\r\n ---> std::runtime_error: inner\r\n");

    OutputTemplateFormatter console(LoggerFactory::ConsoleOutputTemplate, "\n");
    // The failure is removed first so that the console text is a single line, which has neither
    // the date nor the milliseconds and ends in a bare LF.
    e.Exception.clear();
    EXPECT_EQ(console.Format(e), "[03:04:05 WRN] Value 7\n");
    EXPECT_EQ(OutputTemplateFormatter::FormatLocalTime(e.Timestamp, "yyyyMMddHHmmss"), "20260102030405");
}

TEST(LoggingConsoleSink, WritesToAPipeAndSurvivesAClosedReader) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_TRUE(ConsoleSink::IsWritableOutput(fds[1]));
    // The read end of a pipe is an open descriptor too, so being open is not enough to count as
    // writable.
    EXPECT_FALSE(ConsoleSink::IsWritableOutput(fds[0]));
    auto sink = std::make_shared<ConsoleSink>(
        std::make_shared<OutputTemplateFormatter>(LoggerFactory::ConsoleOutputTemplate, "\n"), fds[1]);
    Logger logger = Logger::ToSink(sink);
    logger.Information("Hello {Name}", "console");
    char buffer[256] = {};
    // One read is enough because the event has been written by the time the log call returns; if
    // nothing had been written, the read would block, as the write end is still open.
    ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
    ASSERT_GT(n, 0);
    std::string text(buffer, static_cast<size_t>(n));
    EXPECT_TRUE(text.ends_with(" INF] Hello console\n")) << text;
    EXPECT_EQ(text.front(), '[');

    // From here on the pipe has no reader and writes to it fail. SIGPIPE would by default end the
    // whole test process, so merely reaching the next lines is part of the check.
    close(fds[0]);
    EXPECT_NO_THROW(logger.Information("nobody reads this"));  // EPIPE, not SIGPIPE
    EXPECT_NO_THROW(logger.Information("nor this"));
    close(fds[1]);

    launcher::tests::TempDir dir;
    int file = open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(file, 0);
    EXPECT_TRUE(ConsoleSink::IsWritableOutput(file));  // a redirect to a file shows the text too
    close(file);
    // The number now names no open descriptor, as nothing was opened since the close that could
    // have taken it over.
    EXPECT_FALSE(ConsoleSink::IsWritableOutput(file));  // no standard output at all
}

}  // namespace
}  // namespace launcher::infrastructure::logging
