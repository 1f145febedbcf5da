/*
 * Tests the record of local files kept in pathlist.xml: loading, lookup by name without regard to
 * case, and recording one file or a batch. Recording reads the file on disk, changes or appends
 * archive entries and writes the document back, so many tests compare exact text. Loading fills
 * the lookup table and deletes a file that is outdated or corrupt. The fixture's list works on one
 * game folder, and a second LocalPathList on that folder shows what reached the disk.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/AtomicFile.h"
#include "launcher/core/CancellationTokenSource.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/verification/LocalPathList.h"
#include "support/CapturedLog.h"
#include "support/TempDir.h"

namespace launcher::infrastructure::verification {
namespace {

namespace fs = std::filesystem;
using logging::LogLevel;
using parsers::PatchFile;
using launcher::tests::CapturedLog;
using launcher::tests::ReadText;
using launcher::tests::TempDir;
using launcher::tests::WriteText;

constexpr std::string_view Bom = "\xEF\xBB\xBF";
constexpr const char* Header = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<list version=\"1\">\n";

// CompressionType and Version get values that the written entries do not contain, so the exact
// text comparisons also show that these two fields are left out.
PatchFile File(std::string name, int64_t size, uint32_t checksum, uint32_t original) {
    PatchFile file;
    file.FileName = std::move(name);
    file.Size = size;
    file.Checksum = checksum;
    file.Original = original;
    file.CompressionType = 10;
    file.Version = 42;
    return file;
}

// Builds the expected text of one entry. Values go in without escaping, so a caller passes names
// already escaped and hashes in the form the file should show.
std::string Archive(const std::string& name, const std::string& size, const std::string& checksum,
                    const std::string& original) {
    return "  <archive filename=\"" + name + "\" size=\"" + size + "\" checksum=\"" + checksum + "\" original=\"" +
           original + "\" />\n";
}

class LocalPathListTest : public ::testing::Test {
protected:
    // The failure setting is static and outlives a test; clearing it here keeps a test that stops
    // at a failed assertion from breaking later writes.
    void TearDown() override { core::AtomicFile::SetWriteFailureForTesting(std::nullopt); }

    // Order matters: list is built from the logger and the game path, which must be initialised
    // before it. The game folder itself is not created here, so a test that needs it makes it.
    TempDir dir;
    fs::path game = dir / "game";
    fs::path file = game / "pathlist.xml";
    CapturedLog log;
    LocalPathList list{log.logger, game};
};

TEST_F(LocalPathListTest, AMissingFileStartsEmptyAndTheFirstRecordWritesTheFormat) {
    list.LoadAsync();
    EXPECT_TRUE(log.Has(LogLevel::Debug, "pathlist.xml not found, starting fresh"));
    EXPECT_FALSE(list.Contains("system\\kv.exe"));

    // Hashes are written as upper-case hexadecimal without leading zeros, so 0x0012AB34 becomes
    // 12AB34 and 0 stays 0. The last size is the largest int64_t, and its name needs escaping for
    // &, " and <.
    const std::vector<PatchFile> batch = {
        File("system\\kv.exe", 1048576, 0x9F8E7D6C, 0x0012AB34),
        File("system\\Папка с пробелами\\данные.dat", 0, 0, 0x0000000F),
        File("", 5, 5, 5),  // no path: not recorded
        File("maps\\a&b \"<c>\".map", 9223372036854775807LL, 0xFFFFFFFF, 1),
    };
    list.AddOrUpdateBatchAsync(batch);  // creates the missing game folder too

    EXPECT_EQ(ReadText(file), std::string(Header) + Archive("system\\kv.exe", "1048576", "9F8E7D6C", "12AB34") +
                                  Archive("system\\Папка с пробелами\\данные.dat", "0", "0", "F") +
                                  Archive("maps\\a&amp;b &quot;&lt;c>&quot;.map", "9223372036854775807", "FFFFFFFF", "1") +
                                  "</list>\n");
    EXPECT_TRUE(log.Has(LogLevel::Debug, "Batch updating {Count} files in pathlist.xml"));
    EXPECT_TRUE(log.Has(LogLevel::Debug, "Batch update complete"));

    // A fresh instance starts with no entries, so these lookups depend on the written text:
    // escapes come back as characters, and case is ignored for Cyrillic letters too.
    LocalPathList reread(log.logger, game);
    reread.LoadAsync();
    EXPECT_TRUE(log.sink->Contains("Loaded 3 files from pathlist.xml"));
    const auto kv = reread.GetFileInfo("SYSTEM\\KV.EXE");
    ASSERT_TRUE(kv.has_value());
    EXPECT_EQ(kv->FileName, "system\\kv.exe");
    EXPECT_EQ(kv->Size, 1048576);
    EXPECT_EQ(kv->Checksum, 0x9F8E7D6Cu);
    EXPECT_EQ(kv->Original, 0x0012AB34u);
    EXPECT_TRUE(reread.Contains("system\\ПАПКА С ПРОБЕЛАМИ\\Данные.dat"));
    EXPECT_EQ(reread.GetFileInfo("maps\\a&b \"<c>\".map")->Checksum, 0xFFFFFFFFu);
}

TEST_F(LocalPathListTest, LoadingReadsWhatItCanAndDeletesWhatItCannot) {
    struct Case {
        const char* name;
        std::string content;
        bool deleted;
        std::vector<PatchFile> expected;  // compared by name, size and hashes
        const char* logged;               // template expected at least once
        LogLevel level;
    };
    // A missing or non-numeric version is treated like version 0. The rows that are kept show what
    // loading tolerates: blanks around a number are fine, a bad size drops its entry, a missing
    // size or an unreadable hash reads as 0, and an entry without a filename is not counted.
    const std::vector<Case> cases = {
        {"version 0", "<list version=\"0\">" + Archive("a", "1", "2", "3") + "</list>", true, {},
         "pathlist.xml version {OldVersion} is outdated (current: {NewVersion}), deleting", LogLevel::Warning},
        {"no version", "<list>" + Archive("a", "1", "2", "3") + "</list>", true, {},
         "pathlist.xml version {OldVersion} is outdated (current: {NewVersion}), deleting", LogLevel::Warning},
        {"a version that is no number", "<list version=\"one\"/>", true, {},
         "pathlist.xml version {OldVersion} is outdated (current: {NewVersion}), deleting", LogLevel::Warning},
        {"not well-formed", "<list version=\"1\"><archive filename=\"a\"", true, {},
         "Failed to parse pathlist.xml (corrupted), deleting and starting fresh", LogLevel::Error},
        {"empty file", "", true, {}, "Failed to parse pathlist.xml (corrupted), deleting and starting fresh",
         LogLevel::Error},
        {"two roots", "<list version=\"1\"/><list version=\"1\"/>", true, {},
         "Failed to parse pathlist.xml (corrupted), deleting and starting fresh", LogLevel::Error},
        {"a later version is accepted, with a byte-order mark and CR LF",
         std::string(Bom) + "<?xml version=\"1.0\"?>\r\n<list version=\"2\">\r\n" + Archive("a", "1", "2", "3") + "</list>",
         false, {File("a", 1, 2, 3)}, "Loaded {Count} files from pathlist.xml", LogLevel::Debug},
        {"a bad size skips its entry only",
         "<list version=\"1\">" + Archive("bad", "abc", "1", "1") + Archive("good", " 12 ", "1", "1") + "</list>", false,
         {File("good", 12, 1, 1)}, "Failed to parse archive node in pathlist.xml", LogLevel::Warning},
        {"hashes that are no hexadecimal read as 0",
         "<list version=\"1\">" + Archive("a", "1", "zz", "123456789") + Archive("b", "1", " 1a2B ", "0x10") +
             "<archive filename=\"c\"/><archive size=\"4\"/></list>",
         false, {File("a", 1, 0, 0), File("b", 1, 0x1A2B, 0), File("c", 0, 0, 0)},
         "Loaded {Count} files from pathlist.xml", LogLevel::Debug},
        {"of names equal but for case the last stands",
         "<list version=\"1\">" + Archive("System\\A.dll", "1", "1", "1") + Archive("system\\a.DLL", "2", "2", "2") +
             "</list>",
         false, {File("system\\a.DLL", 2, 2, 2)}, "Loaded {Count} files from pathlist.xml", LogLevel::Debug},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A log per case, so that a message from an earlier row cannot satisfy this one.
        CapturedLog caseLog;
        fs::create_directories(game);
        WriteText(file, c.content);
        LocalPathList loaded(caseLog.logger, game);
        loaded.LoadAsync();
        EXPECT_EQ(fs::exists(file), !c.deleted);
        EXPECT_TRUE(caseLog.Has(c.level, c.logged));
        for (const auto& expected : c.expected) {
            const auto entry = loaded.GetFileInfo(expected.FileName);
            ASSERT_TRUE(entry.has_value()) << expected.FileName;
            EXPECT_EQ(entry->FileName, expected.FileName);
            EXPECT_EQ(entry->Size, expected.Size);
            EXPECT_EQ(entry->Checksum, expected.Checksum);
            EXPECT_EQ(entry->Original, expected.Original);
        }
        // The count must appear exactly when the file was kept; for the row on hashes it is 3,
        // since the nameless fourth entry is left out.
        EXPECT_EQ(caseLog.sink->Contains("Loaded " + std::to_string(c.expected.size()) + " files from pathlist.xml"),
                  !c.deleted);
    }
}

TEST_F(LocalPathListTest, RecordingUpdatesAnEntryWhoseNameDiffersOnlyInCaseAndKeepsItsSpelling) {
    fs::create_directories(game);
    WriteText(file, std::string(Header) + Archive("System\\KV.exe", "1", "1", "1") + Archive("other", "5", "5", "5") +
                        "</list>\n");
    // The list was not loaded here, so recording must find the old entry in the file itself. The
    // entry keeps its place and name while size and hashes change.
    list.AddOrUpdateAsync(File("system\\kv.EXE", 20, 0xA, 0xB));
    EXPECT_EQ(ReadText(file), std::string(Header) + Archive("System\\KV.exe", "20", "A", "B") +
                                  Archive("other", "5", "5", "5") + "</list>\n");
    EXPECT_FALSE(log.Has(LogLevel::Debug, "Batch updating {Count} files in pathlist.xml"));  // one file, no batch
    EXPECT_EQ(list.GetFileInfo("SYSTEM\\KV.EXE")->Size, 20);
}

TEST_F(LocalPathListTest, NamesEqualButForCaseNeverMakeALaterRecordFail) {
    // A file that already holds such names (and nameless entries), then batches that repeat a
    // name in another spelling: every record succeeds and the file stays one entry per name.
    fs::create_directories(game);
    WriteText(file, std::string(Header) + Archive("System\\a.dll", "1", "1", "1") + Archive("system\\A.DLL", "1", "1", "1") +
                        "  <archive size=\"1\" />\n  <archive size=\"2\" />\n</list>\n");
    // "SYSTEM\a.dll" matches both rows already there, so both take the 7s. "data\New.bin" is
    // appended, and "DATA\new.BIN" then updates that row instead of adding one; the next batch
    // sets it to 3 and the first spelling remains.
    list.AddOrUpdateBatchAsync(std::vector<PatchFile>{File("SYSTEM\\a.dll", 7, 7, 7), File("data\\New.bin", 1, 1, 1),
                                                      File("DATA\\new.BIN", 2, 2, 2)});
    list.AddOrUpdateBatchAsync(std::vector<PatchFile>{File("data\\new.bin", 3, 3, 3)});
    EXPECT_EQ(ReadText(file), std::string(Header) + Archive("System\\a.dll", "7", "7", "7") +
                                  Archive("system\\A.DLL", "7", "7", "7") + "  <archive size=\"1\" />\n" +
                                  "  <archive size=\"2\" />\n" + Archive("data\\New.bin", "3", "3", "3") + "</list>\n");

    // Both "a.dll" rows carry the same values now, so it does not matter which one a load keeps.
    LocalPathList next(log.logger, game);
    next.LoadAsync();
    EXPECT_EQ(next.GetFileInfo("system\\a.dll")->Size, 7);
    EXPECT_EQ(next.GetFileInfo("data\\new.bin")->Size, 3);
}

TEST_F(LocalPathListTest, AFailedWriteKeepsTheOldFileWhole) {
    list.AddOrUpdateBatchAsync(std::vector<PatchFile>{File("a", 1, 1, 1), File("b", 2, 2, 2)});
    const std::string before = ReadText(file);

    // ENOSPC is the error of a full disk. The write must fail without touching the old file, and
    // the lookup table must not gain an entry that the file lacks.
    core::AtomicFile::SetWriteFailureForTesting(10, ENOSPC);
    EXPECT_THROW(list.AddOrUpdateAsync(File("c", 3, 3, 3)), core::IoError);
    EXPECT_EQ(ReadText(file), before);
    EXPECT_FALSE(list.Contains("c"));
    core::AtomicFile::SetWriteFailureForTesting(std::nullopt);

    // The lock was released, and the failed file is not written later by the next record.
    list.AddOrUpdateAsync(File("d", 4, 4, 4));
    EXPECT_EQ(ReadText(file), std::string(Header) + Archive("a", "1", "1", "1") + Archive("b", "2", "2", "2") +
                                  Archive("d", "4", "4", "4") + "</list>\n");
}

TEST_F(LocalPathListTest, RecordingIntoAnUnreadableFileStartsANewOne) {
    fs::create_directories(game);
    WriteText(file, "\x01\x02 garbage <list");
    // Recording does not give up on a corrupt file: it logs a warning and goes on with a new
    // document, so the new entry is the whole content.
    list.AddOrUpdateAsync(File("a", 1, 1, 1));
    EXPECT_TRUE(log.Has(LogLevel::Warning, "Failed to load pathlist.xml, creating new"));
    EXPECT_EQ(ReadText(file), std::string(Header) + Archive("a", "1", "1", "1") + "</list>\n");

    // Here a declaration stands without a root element to append to. The entry "a" recorded before
    // does not return, so what the list remembers is not merged back in.
    WriteText(file, "<?xml version=\"1.0\"?><!-- no root -->");
    list.AddOrUpdateAsync(File("b", 2, 2, 2));
    EXPECT_EQ(ReadText(file), std::string(Header) + Archive("b", "2", "2", "2") + "</list>\n");
}

TEST_F(LocalPathListTest, AFileReplacedByAnotherWriterIsReadAgainBeforeTheNextRecord) {
    list.AddOrUpdateAsync(File("a", 1, 1, 1));
    // The file changes behind the list's back. Appending to a document kept from the first record
    // would drop "from-elsewhere".
    WriteText(file, std::string(Header) + Archive("a", "1", "1", "1") + Archive("from-elsewhere", "9", "9", "9") +
                        "</list>\n");
    list.AddOrUpdateAsync(File("b", 2, 2, 2));
    EXPECT_EQ(ReadText(file), std::string(Header) + Archive("a", "1", "1", "1") + Archive("from-elsewhere", "9", "9", "9") +
                                  Archive("b", "2", "2", "2") + "</list>\n");
}

TEST_F(LocalPathListTest, CancellationAndEmptyBatches) {
    core::CancellationTokenSource source;
    source.Cancel();
    // An empty batch takes no lock and touches no file, so a cancelled token does not matter.
    list.AddOrUpdateBatchAsync({}, source.Token());
    EXPECT_FALSE(fs::exists(game));
    // With something to record, the cancelled token stops the call before the file is written.
    EXPECT_THROW(list.AddOrUpdateAsync(File("a", 1, 1, 1), source.Token()), core::OperationCanceled);
    EXPECT_THROW(list.LoadAsync(source.Token()), core::OperationCanceled);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(LocalPathListTest, APathListLinkedOutsideTheGameFolderIsNeitherReadNorWritten) {
    fs::create_directories(game);
    const fs::path outside = dir / "outside.xml";
    const std::string foreign = std::string(Header) + Archive("a", "1", "1", "1") + "</list>\n";
    // The target holds a valid entry "a", so the lookup below would find it if the link were
    // followed. Loading logs an error and returns, while recording throws and leaves the target as
    // it was.
    WriteText(outside, foreign);
    fs::create_symlink(outside, file);
    list.LoadAsync();
    EXPECT_FALSE(list.Contains("a"));
    EXPECT_TRUE(log.HasError("Failed to load pathlist.xml"));
    EXPECT_THROW(list.AddOrUpdateAsync(File("b", 2, 2, 2)), core::ArgumentError);
    EXPECT_EQ(ReadText(outside), foreign);
}

TEST_F(LocalPathListTest, RecordsAndLookupsFromManyThreadsLoseNothing) {
    constexpr int Threads = 4;
    constexpr int PerThread = 25;
    std::atomic<bool> done{false};
    // Lookups run without pause while records and loads go on, so the shared table is read during
    // changes. Results are ignored because the entries may not exist yet.
    std::thread reader([&] {
        while (!done.load()) {
            (void)list.Contains("t0\\f0");
            (void)list.GetFileInfo("T1\\F1");
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t)
        writers.emplace_back([&, t] {
            // Writers use separate names, 4 times 25 making 100 entries. A record that rewrote the
            // file from a stale copy would drop another thread's entry. Loads at i = 0, 10 and 20
            // mix reading the file with writing it.
            for (int i = 0; i < PerThread; ++i) {
                const std::string name = "t" + std::to_string(t) + "\\f" + std::to_string(i);
                list.AddOrUpdateAsync(File(name, i, static_cast<uint32_t>(t), static_cast<uint32_t>(i)));
                if (i % 10 == 0) list.LoadAsync();
            }
        });
    for (auto& w : writers) w.join();
    // The reader loops until this flag is set, so setting it must come before the reader's join,
    // or that join would not return.
    done = true;
    reader.join();

    LocalPathList reread(log.logger, game);
    reread.LoadAsync();
    for (int t = 0; t < Threads; ++t)
        for (int i = 0; i < PerThread; ++i) {
            // The checksum holds the writer's number, so it shows that entries of different
            // threads were not mixed up.
            const auto entry = reread.GetFileInfo("t" + std::to_string(t) + "\\f" + std::to_string(i));
            ASSERT_TRUE(entry.has_value());
            EXPECT_EQ(entry->Checksum, static_cast<uint32_t>(t));
        }
}

TEST(LocalPathListHex, ParseHexUInt32) {
    // Blanks at the ends are cut off, then one to eight hexadecimal digits must remain; anything
    // else gives 0. The limit counts digits and not value: "00000010" is 0x10, but "000000010" has
    // nine digits and reads as 0.
    const std::pair<const char*, uint32_t> rows[] = {
        {"", 0},          {"  ", 0},       {"zz", 0},       {"0", 0},          {"FFFFFFFF", 0xFFFFFFFF},
        {"ffffffff", 0xFFFFFFFF}, {" 1a2B\t", 0x1A2B}, {"00000010", 0x10}, {"000000010", 0}, {"123456789", 0},
        {"0x10", 0},      {"-1", 0},       {"1 2", 0},
    };
    for (const auto& [text, value] : rows) EXPECT_EQ(LocalPathList::ParseHexUInt32(text), value) << text;
}

TEST(LocalPathListDocument, ANewDocumentHoldsOnlyTheVersionedRoot) {
    const pugi::xml_document document = LocalPathList::CreateNewDocument();
    const pugi::xml_node root = document.document_element();
    EXPECT_STREQ(root.name(), "list");
    EXPECT_EQ(root.attribute("version").as_int(), 1);
    EXPECT_FALSE(root.first_child());
}

}  // namespace
}  // namespace launcher::infrastructure::verification
