/*
 * Writes log events through real Logger and EncryptedFileSink objects and reads the file back with
 * DlogDecoder, so that writer and decoder are checked against each other. An event is formatted to
 * one text record, XORed with a 256-byte table that starts afresh for that record, and followed by
 * a plain CR LF. Some tests also look at the raw bytes, because a fault shared by both sides would
 * not show in a round trip. The sink and the decoder must be given the same table, and the tests
 * that log through several loggers share one sink.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/DlogDecoder.h"
#include "support/TempDir.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/logging/EncryptedFileSink.h"
#include "launcher/infrastructure/logging/LogPipeline.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/infrastructure/logging/LoggerFactory.h"
#include "launcher/infrastructure/logging/OutputTemplateFormatter.h"

namespace launcher::infrastructure::logging {
namespace {

using launcher::tests::DlogDecoder;
using launcher::tests::TempDir;

HashUtils::Table TestTable(uint32_t seed) {
    HashUtils::Table table{};
    auto bytes = launcher::tests::RandomBytes(256, seed);
    std::copy(bytes.begin(), bytes.end(), table.begin());
    return table;
}

// The formatter ends records with CR LF, which is the separator the decoder looks for. The sink
// opens its file in the constructor, so a path that cannot be opened throws here and not at the
// first event.
std::shared_ptr<EncryptedFileSink> MakeSink(const std::filesystem::path& path, const HashUtils::Table& table) {
    return std::make_shared<EncryptedFileSink>(
        path, std::make_shared<OutputTemplateFormatter>(LoggerFactory::FileOutputTemplate, "\r\n"), table);
}

Logger LoggerOver(std::shared_ptr<ILogEventSink> sink, std::string context) {
    return Logger::ToSink(std::move(sink), LogLevel::Verbose, std::move(context));
}

// Group 1 is the level code, group 2 the source context and group 3 the message. The dot does not
// match a line break, so a record with inner breaks fails this pattern and has to be checked by
// other means.
const std::regex RecordPattern(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] \[([A-Z]{3})\] \[([^\]]*)\] (.*)$)");

// The order of the members matters: path is built from dir, so dir must be declared before it. The
// table is an ordinary member so that a test can change entries before it makes its sink.
class LoggingEncryptedFileSink : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path path = dir / "Logs" / "Launcher_20260101120000.dlog";
    HashUtils::Table table = TestTable(7);
};

TEST_F(LoggingEncryptedFileSink, EventsRoundTripThroughTheDecoderInOrder) {
    auto sink = MakeSink(path, table);  // also creates the missing "Logs" folder
    Logger logger = LoggerOver(sink, "Launcher.Tests.Writer");
    logger.Information("First {Name}", "event");
    logger.Warning("Second with {Count} items", 2);
    logger.Error("Третье событие: {Path}", "Игра/файл.dat");
    logger.ForContext("Other.Context").Debug("Fourth");
    sink->Dispose();

    auto records = DlogDecoder::DecodeFile(path, table);
    ASSERT_EQ(records.size(), 4u);
    const std::pair<const char*, const char*> expected[] = {
        {"INF", "First event"},
        {"WRN", "Second with 2 items"},
        {"ERR", "Третье событие: Игра/файл.dat"},
        {"DBG", "Fourth"},
    };
    // The fourth event was written through ForContext, so index 3 is the one record with another
    // context. The exact match of all four also shows that the file keeps the order of the calls.
    for (size_t i = 0; i < records.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(records[i], m, RecordPattern)) << records[i];
        EXPECT_EQ(m[1].str(), expected[i].first);
        EXPECT_EQ(m[2].str(), i == 3 ? "Other.Context" : "Launcher.Tests.Writer");
        EXPECT_EQ(m[3].str(), expected[i].second);
    }

    // Byte form: each record starts the table afresh, ends in a plain CR LF, and a record
    // longer than 256 bytes reuses the table from its start.
    std::string bytes = launcher::tests::ReadText(path);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    // XOR undoes itself, so the first byte of the file must be the opening bracket combined with
    // entry 0 of the table.
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), static_cast<uint8_t>('[' ^ table[0]));
    // The decoded size equals the scrambled size, and the 2 skips the CR LF. If the table ran on
    // from the first record, the byte found here would be combined with some later entry instead
    // of entry 0.
    size_t secondRecord = records[0].size() + 2;
    EXPECT_EQ(static_cast<uint8_t>(bytes[secondRecord]), static_cast<uint8_t>('[' ^ table[0]));
}

TEST_F(LoggingEncryptedFileSink, LongRecordsReuseTheTable) {
    auto sink = MakeSink(path, table);
    std::string longText(600, 'q');
    LoggerOver(sink, "C").Information("{Text}", longText);
    sink->Dispose();
    std::string bytes = launcher::tests::ReadText(path);
    auto records = DlogDecoder::Decode(bytes, table);
    ASSERT_EQ(records.size(), 1u);
    // Makes sure that index 512, the highest one looked at below, lies inside the record.
    ASSERT_GT(records[0].size(), 520u);
    // The index expression is i modulo 256: 256 and 512 both use entry 0, and 300 uses entry 44.
    // These are the first byte of the second pass, one in its middle and the first byte of the
    // third.
    for (size_t i : {256u, 300u, 512u})
        EXPECT_EQ(static_cast<uint8_t>(bytes[i]), static_cast<uint8_t>(records[0][i] ^ table[i - 256 * (i / 256)]));
    EXPECT_EQ(records[0].substr(records[0].size() - 600), longText);
}

TEST_F(LoggingEncryptedFileSink, TrailingLineBreaksGoInnerBreaksStay) {
    auto sink = MakeSink(path, table);
    Logger logger = LoggerOver(sink, "C");
    // The message ends in four break characters in mixed order; all of them must go, or the record
    // would end in an empty line before its separator.
    logger.Information("ends in breaks\r\n\n\r");
    try {
        try {
            throw core::IoError("disk full\nsecond line", 28);
        } catch (...) {
            // Nests the IoError inside the new exception, so the log call below gets a chain of
            // two failures to write out.
            std::throw_with_nested(core::InvalidOperationError("Save failed"));
        }
    } catch (const std::exception& e) {
        logger.Error(e, "Failed to save {File}", "launcher.bin");
    }
    logger.Information("after");
    sink->Dispose();

    auto records = DlogDecoder::DecodeFile(path, table);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(records[0].ends_with("] [C] ends in breaks")) << records[0];
    EXPECT_TRUE(records[1].find("Failed to save launcher.bin\r\n") != std::string::npos) << records[1];
    EXPECT_TRUE(records[1].find("InvalidOperationError: Save failed\r\n ---> ") != std::string::npos) << records[1];
    // The break inside the exception's own message stays a single LF, while the breaks the
    // formatter adds between message and failures are CR LF.
    EXPECT_TRUE(records[1].ends_with("IoError: disk full\nsecond line")) << records[1];
    EXPECT_TRUE(records[2].ends_with("after"));
}

TEST_F(LoggingEncryptedFileSink, ScrambledCrLfInsideARecordDoesNotSplitIt) {
    // "[yyyy-MM-dd HH:mm:ss.fff] [INF] [C] " is 36 characters; make the message's first two
    // bytes scramble to CR LF.
    table[36] = static_cast<uint8_t>('a' ^ '\r');
    // With 'a' as 0x61 and CR as 0x0D, entry 36 becomes 0x6C, and 0x61 XOR 0x6C gives 0x0D again;
    // entry 37 becomes 0x68 in the same way. Both must be set before MakeSink, which is handed the
    // table.
    table[37] = static_cast<uint8_t>('b' ^ '\n');
    auto sink = MakeSink(path, table);
    Logger logger = LoggerOver(sink, "C");
    logger.Information("ab tricky");
    logger.Information("ab again");
    sink->Dispose();
    std::string bytes = launcher::tests::ReadText(path);
    // Proves that the file really holds a CR LF in the middle of the record; without it the test
    // could pass without meeting the case.
    ASSERT_EQ(bytes.substr(36, 2), "\r\n");
    auto records = DlogDecoder::Decode(bytes, table);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].ends_with("ab tricky"));
    EXPECT_TRUE(records[1].ends_with("ab again"));
}

// Eight threads write 250 events each through one sink. Records of different threads may
// interleave freely, but none may be lost, doubled or torn, and those of one thread must keep
// their order. The padding grows from 0 to 249 characters, so the records differ in length.
TEST_F(LoggingEncryptedFileSink, ManyThreadsEachEventOnceAndInOrder) {
    auto sink = MakeSink(path, table);
    constexpr int threads = 8;
    constexpr int perThread = 250;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            Logger logger = LoggerOver(sink, "Worker" + std::to_string(t));
            for (int i = 0; i < perThread; ++i)
                logger.Information("Event {Thread}/{Index} {Padding}", t, i, std::string(static_cast<size_t>(i % 300), 'x'));
        });
    }
    // The workers must be done before Dispose, because events that arrive after it are dropped and
    // the count would fall short.
    for (auto& w : workers) w.join();
    sink->Dispose();

    auto records = DlogDecoder::DecodeFile(path, table);
    ASSERT_EQ(records.size(), static_cast<size_t>(threads * perThread));
    std::map<int, int> next;
    const std::regex message(R"(^Event (\d+)/(\d+) x*$)");
    for (const auto& record : records) {
        std::smatch m, mm;
        ASSERT_TRUE(std::regex_match(record, m, RecordPattern)) << record;
        EXPECT_EQ(m[1].str(), "INF");
        std::string text = m[3].str();
        ASSERT_TRUE(std::regex_match(text, mm, message)) << text;
        int t = std::stoi(mm[1].str()), i = std::stoi(mm[2].str());
        EXPECT_EQ(m[2].str(), "Worker" + std::to_string(t));
        // The map starts each thread at 0 and then holds the index expected next. A lost, repeated
        // or swapped event breaks the equality at the first record that is out of step.
        EXPECT_EQ(i, next[t]) << "thread " << t;
        next[t] = i + 1;
    }
    for (int t = 0; t < threads; ++t) EXPECT_EQ(next[t], perThread);
}

TEST_F(LoggingEncryptedFileSink, AppendsToAnExistingFileAndDropsEventsAfterDispose) {
    {
        // There is no Dispose in this block: the record must reach the file even when the sink
        // simply goes out of scope.
        auto sink = MakeSink(path, table);
        LoggerOver(sink, "C").Information("first start");
    }
    auto sink = MakeSink(path, table);
    Logger logger = LoggerOver(sink, "C");
    logger.Information("second start");
    sink->Dispose();
    logger.Information("after dispose");  // neither written nor thrown
    auto records = DlogDecoder::DecodeFile(path, table);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].ends_with("first start"));
    EXPECT_TRUE(records[1].ends_with("second start"));
}

TEST_F(LoggingEncryptedFileSink, InvalidUtf8IsWrittenAsReplacementCharacters) {
    auto sink = MakeSink(path, table);
    // The literal is split because a hex escape takes every hex digit after it, and "\xfeb" would
    // be read as one escape too large for a char.
    LoggerOver(sink, "C").Information("bad {Bytes} end", std::string("a\xff\xfe" "b"));
    sink->Dispose();
    auto records = DlogDecoder::DecodeFile(path, table);
    ASSERT_EQ(records.size(), 1u);
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character.
    EXPECT_TRUE(records[0].find("a\xEF\xBF\xBD") != std::string::npos) << records[0];
    EXPECT_TRUE(records[0].ends_with("b end"));
}

// Covers two ways to fail: a folder stands where the log file should be, and an ordinary file
// stands where its parent folder should be.
TEST_F(LoggingEncryptedFileSink, OpenFailureIsRaised) {
    std::filesystem::create_directories(dir / "isdir.dlog");
    EXPECT_THROW(MakeSink(dir / "isdir.dlog", table), core::IoError);
    launcher::tests::WriteText(dir / "file", "x");
    EXPECT_THROW(MakeSink(dir / "file" / "Launcher.dlog", table), core::IoError);
}

}  // namespace
}  // namespace launcher::infrastructure::logging
