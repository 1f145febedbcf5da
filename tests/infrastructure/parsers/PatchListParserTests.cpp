/*
 * Feeds patch lists, one file per line with fields split by bars, to the parser and checks the
 * entries, the log and the grouping. A line of type 1 is a delta: it does not stay in the result
 * but is attached to the base entry with the same name and final hash, keyed by the hash of the
 * old file it applies to. Further tests cover single-line rules, duplicates within and across
 * lists, cancellation, and the PatchFile record on its own. Expected entries are compared whole,
 * so addresses are covered too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/CancellationTokenSource.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/logging/ILogEventSink.h"
#include "launcher/infrastructure/parsers/PatchListParser.h"
#include "support/CapturedLog.h"

namespace launcher::infrastructure::parsers {
namespace {

using logging::LogLevel;
using launcher::tests::CapturedLog;

// Ends with a slash because the parser appends the version and another slash: version 42 gives
// .../base/42/.
constexpr const char* Base = "https://cdn.velmaride.example/base/";

// Without a default type, nullopt is passed on and an entry of type 0 keeps its 0. The log belongs
// to the caller, who inspects it afterwards.
std::vector<PatchFile> Parse(const std::string& content, CapturedLog& log,
                             std::optional<int32_t> defaultType = std::nullopt) {
    return PatchListParser(log.logger).ParseAsync(content, Base, defaultType);
}

// A list as the publishing tool writes it on Windows: byte-order mark, CR LF, a header comment,
// delta patches after their files, names with spaces and Cyrillic letters, the end marker.
std::string RealisticList() {
    // The fields are final hash, archive checksum, name, size, archive size, type and version,
    // plus an eighth for deltas: the hash of the old file.
    return "\xEF\xBB\xBF# Velmaride client 42\r\n"
           "0012AB34|9F8E7D6C|system\\kv.exe|1048576|524288|0|42\r\n"
           "CAFEBABE|00000001|system\\Папка с пробелами\\данные игры.dat|7340032|2097152|10|41\r\n"
           "DEADBEEF|11112222|\\maps\\world 01.map|123|45|2|40\r\n"
           "0012AB34|33334444|system\\kv.exe|1048576|4096|1|42|5A5A5A5A\r\n"
           "0012AB34|55556666|system\\kv.exe|1048576|2048|1|42|6B6B6B6B\r\n"
           "\r\n"
           "#end\r\n";
}

TEST(PatchListParserTest, ReadsARealisticListWithItsDeltaPatches) {
    CapturedLog log;
    const auto files = Parse(RealisticList(), log, 10);
    // Five entry lines give three results, since both deltas move into the first entry.
    ASSERT_EQ(files.size(), 3u);

    const PatchFile& kv = files[0];
    EXPECT_EQ(kv.Original, 0x0012AB34u);
    EXPECT_EQ(kv.Checksum, 0x9F8E7D6Cu);
    EXPECT_EQ(kv.FileName, "system\\kv.exe");
    EXPECT_EQ(kv.Size, 1048576);
    EXPECT_EQ(kv.ArchiveSize, 524288);
    EXPECT_EQ(kv.CompressionType, 10);  // 0 replaced by the options file's default
    EXPECT_EQ(kv.Version, 42);
    EXPECT_EQ(kv.OldOriginal, 0u);
    EXPECT_EQ(kv.UrlPath, std::string(Base) + "42/");
    // The suffix follows the type after the override: 10 gives .a.zst.
    EXPECT_EQ(kv.GetPath(), "system\\kv.exe.a.zst");
    ASSERT_EQ(kv.DiffFiles().size(), 2u);
    // The lookup key is the old file's hash, so 6B6B6B6B finds the last delta line, whose checksum
    // is 55556666.
    const PatchFile* delta = kv.GetDiffFile(0x6B6B6B6B);
    ASSERT_NE(delta, nullptr);
    EXPECT_EQ(delta->Checksum, 0x55556666u);
    EXPECT_EQ(delta->ArchiveSize, 2048);
    EXPECT_EQ(delta->CompressionType, 1);
    EXPECT_EQ(delta->GetPath(), "system\\kv.exe.d.zst");
    EXPECT_TRUE(kv.HasDiffFile(0x5A5A5A5A));
    // The entry's own final hash is no key: the keys are the hashes of the files being replaced.
    EXPECT_FALSE(kv.HasDiffFile(0x0012AB34));

    EXPECT_EQ(files[1].FileName, "system\\Папка с пробелами\\данные игры.dat");
    EXPECT_EQ(files[1].UrlPath, std::string(Base) + "41/");
    EXPECT_FALSE(files[1].HasDiffFiles());
    EXPECT_EQ(files[2].FileName, "maps\\world 01.map");  // leading separator removed
    EXPECT_EQ(files[2].GetPath(), "maps\\world 01.map.zst");

    const auto messages = log.sink->Messages();
    // The first count includes the deltas, three files and two patches; the next message counts
    // what is left after grouping.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Parsed 5 patch files"), messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "After grouping: 3 base files (diff files moved to DiffFiles dictionary)"),
              messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Grouped diff file system\\kv.exe (OldOriginal=0x5A5A5A5A) with base file (Original=0x0012AB34)"),
              messages.end());
    // The old and new types are logged, so the replaced 0 can still be seen in the log.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Overriding compression type for system\\kv.exe: 0 -> 10"),
              messages.end());
    EXPECT_EQ(log.CountAt(LogLevel::Warning), 0u);
}

TEST(PatchListParserTest, OneLineAtATime) {
    struct Case {
        const char* name;
        std::string line;
        std::optional<int32_t> defaultType;
        std::optional<PatchFile> expected;  // nullopt: no entry
        const char* warning = nullptr;      // template of the one warning, if any
    };
    // Builds the expected record. UrlPath is derived from the version as the parser does it, so
    // version 5 gives the base address plus "5/".
    auto entry = [](uint32_t original, uint32_t checksum, std::string name, int64_t size, int64_t archiveSize,
                    int32_t type, int32_t version) {
        PatchFile f;
        f.Original = original;
        f.Checksum = checksum;
        f.FileName = std::move(name);
        f.Size = size;
        f.ArchiveSize = archiveSize;
        f.CompressionType = type;
        f.Version = version;
        f.UrlPath = std::string(Base) + std::to_string(version) + "/";
        return f;
    };
    // Message templates with their placeholders, since the check below matches the template and
    // not the rendered line.
    constexpr const char* Invalid = "Invalid patch file line: {Line}";
    constexpr const char* Unsafe = "Skipped patch file line whose path leaves the game folder ({Reason}): {Line}";
    // Hashes are read as hexadecimal first. If the value does not fit 32 bits, decimal is tried,
    // so 4294967295 is read as decimal, while 4294967296 fits neither way and becomes 0.
    // Unreadable sizes, types and versions also become 0 and keep the line. Names are strict: a
    // parent folder, a drive letter, a NUL or an empty name drops the line with a warning. The NUL
    // case passes its length of 18, because a plain literal would end at the NUL.
    const std::vector<Case> cases = {
        {"type 0 with a default", "1|2|a.bin|3|4|0|5", 10, entry(1, 2, "a.bin", 3, 4, 10, 5)},
        {"type 0 without a default", "1|2|a.bin|3|4|0|5", std::nullopt, entry(1, 2, "a.bin", 3, 4, 0, 5)},
        {"other types keep theirs", "1|2|a.bin|3|4|2|5", 10, entry(1, 2, "a.bin", 3, 4, 2, 5)},
        {"six fields", "1|2|a.bin|3|4|0", 10, std::nullopt, Invalid},
        {"nine fields", "1|2|a.bin|3|4|2|5|FF|extra", 10, entry(1, 2, "a.bin", 3, 4, 2, 5)},  // 8th ignored: not a delta
        {"end marker", "#end", 10, std::nullopt},
        {"comment", "  # comment|with|bars|and|more|fields|here", 10, std::nullopt},
        {"spaces only", " \t ", 10, std::nullopt},
        {"white space around the line, not inside", "\t1|2| a b.bin |3|4|2|5  ", 10, entry(1, 2, " a b.bin ", 3, 4, 2, 5)},
        {"leading separators removed, inner kept", "1|2|\\/\\data/sub\\x.bin|3|4|2|5", 10,
         entry(1, 2, "data/sub\\x.bin", 3, 4, 2, 5)},
        {"absolute Unix path becomes relative", "1|2|/etc/x|3|4|2|5", 10, entry(1, 2, "etc/x", 3, 4, 2, 5)},
        {"eight hexadecimal digits", "DEADBEEF|cafebabe|a|0|0|2|1", 10, entry(0xDEADBEEF, 0xCAFEBABE, "a", 0, 0, 2, 1)},
        {"leading zeros", "0012ab|000000000000ff|a|0|0|2|1", 10, entry(0x12AB, 0xFF, "a", 0, 0, 2, 1)},
        {"too long for hexadecimal: decimal", "4294967295|1234567890|a|0|0|2|1", 10,
         entry(4294967295u, 1234567890u, "a", 0, 0, 2, 1)},
        {"0x prefix and empty hash", "0xDEADBEEF||1 2|0|0|2|1", 10, entry(0, 0, "1 2", 0, 0, 2, 1)},
        {"hash with white space around", " 1A2B |-1|a|0|0|2|1", 10, entry(0x1A2B, 0, "a", 0, 0, 2, 1)},
        {"hash that fits neither form", "4294967296|FFFFFFFFF|a|0|0|2|1", 10, entry(0, 0, "a", 0, 0, 2, 1)},
        {"numbers: spaces inside give 0, signs and spaces around are read", "1|2|a|1 2| -7 |+2|x", 10,
         entry(1, 2, "a", 0, -7, 2, 0)},
        {"64-bit sizes", "1|2|a|9223372036854775807|9223372036854775808|2|2147483647", 10,
         entry(1, 2, "a", 9223372036854775807LL, 0, 2, 2147483647)},
        {"parent folder", "1|2|..\\..\\x|3|4|2|5", 10, std::nullopt, Unsafe},
        {"parent folder inside", "1|2|data\\..\\..\\x|3|4|2|5", 10, std::nullopt, Unsafe},
        {"drive letter", "1|2|C:\\x|3|4|2|5", 10, std::nullopt, Unsafe},
        {"NUL in the name", std::string("1|2|a\0.bin|3|4|2|5", 18), 10, std::nullopt, Unsafe},
        {"empty name", "1|2||3|4|2|5", 10, std::nullopt, Unsafe},
        {"only separators", "1|2|\\\\|3|4|2|5", 10, std::nullopt, Unsafe},
        {"a delta without its old hash is dropped", "1|2|a|3|4|1|5", 10, std::nullopt},
        {"a delta without a base is dropped", "1|2|a|3|4|1|5|ABCD", 10, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog log;
        // A fresh log for each case keeps the warning counts apart.
        const auto files = Parse(c.line + "\n", log, c.defaultType);
        if (c.expected) {
            ASSERT_EQ(files.size(), 1u);
            // Compares the whole record, so a field read from the wrong position fails even where
            // the case name is about another field.
            EXPECT_EQ(files[0], *c.expected);
        } else {
            EXPECT_TRUE(files.empty());
        }
        // Comments, blank lines and deltas that find no base disappear without a warning; a line
        // with too few fields or a rejected path gives exactly one.
        EXPECT_EQ(log.CountAt(LogLevel::Warning), c.warning ? 1u : 0u);
        if (c.warning) {
            EXPECT_TRUE(log.Has(LogLevel::Warning, c.warning));
        }
    }
}

TEST(PatchListParserTest, DeltaPatchesJoinTheFirstEntryThatProducesTheSameFile) {
    CapturedLog log;
    const auto files = Parse("AAAA|1|data\\x.bin|10|5|10|3\n"
                             "AAAA|2|data\\x.bin|10|1|1|3|0101\n"   // joins the entry above
                             "AAAA|3|data\\x.bin|10|1|1|3|0101\n"   // same old hash: the later one stays
                             "BBBB|4|data\\x.bin|10|1|1|3|0202\n"   // another final hash: no base
                             "AAAA|5|Data\\X.bin|10|1|1|3|0303\n"   // names compare exactly
                             "CCCC|6|late.bin|10|1|1|3|0404\n"      // before its base line
                             "CCCC|7|late.bin|10|5|2|3\n"
                             "AAAA|8|data\\x.bin|10|5|2|4\n"        // a second base: the first got the patches
                             "AAAA|9|data\\x.bin|10|1|1|3|0505\n",
                             log);
    // The entries left are data\x.bin of version 3, late.bin, and data\x.bin of version 4. The
    // deltas with final hash BBBB and with the name Data\X.bin match no base and are dropped.
    ASSERT_EQ(files.size(), 3u);
    for (const auto& f : files) EXPECT_NE(f.CompressionType, 1);
    ASSERT_EQ(files[0].DiffFiles().size(), 2u);
    ASSERT_TRUE(files[0].HasDiffFile(0x0101) && files[0].HasDiffFile(0x0505));
    EXPECT_EQ(files[0].GetDiffFile(0x0101)->Checksum, 3u);
    EXPECT_EQ(files[0].GetDiffFile(0x0505)->Checksum, 9u);
    EXPECT_EQ(files[1].FileName, "late.bin");
    ASSERT_TRUE(files[1].HasDiffFile(0x0404));
    // The delta stands before its base line and still joins it, so grouping can start only after
    // the lines have been read.
    EXPECT_EQ(files[1].GetDiffFile(0x0404)->Checksum, 6u);
    // The second entry with the same name and hash stays without patches, even though the last
    // delta follows it in the text.
    EXPECT_FALSE(files[2].HasDiffFiles());
}

TEST(PatchListParserTest, IdenticalEntriesAreKeptOnceWithinAndAcrossLists) {
    CapturedLog log;
    const PatchListParser parser(log.logger);
    // The same file twice in one list, and again (other letter case, other base address) in the
    // list for every language: one download would overwrite the other's temporary archive.
    auto base = parser.ParseAsync("1|2|system\\a.dll|3|4|0|7\n"
                                  "1|2|system\\a.dll|3|4|0|7\n"
                                  "1|9|system\\b.dll|3|4|0|7\n",
                                  "https://cdn/base/", 10);
    // The repeated a.dll line is dropped during parsing; b.dll is the other entry.
    ASSERT_EQ(base.size(), 2u);
    auto all = parser.ParseAsync("1|2|System\\A.dll|3|4|0|7\n"
                                 "1|5|System\\A.dll|3|1|1|7|77\n"
                                 "1|8|system\\b.dll|3|4|0|7\n",  // differs in its archive: both stay
                                 "https://cdn/all/", 10);
    // The delta has joined System\A.dll, which leaves two entries.
    ASSERT_EQ(all.size(), 2u);
    // Order matters: of two identical entries the first is kept, so the base list goes in front
    // and its address wins.
    base.insert(base.end(), all.begin(), all.end());
    // Returns the number of entries removed and shortens the list in place. Names are compared
    // without regard to letter case and the address is left out, so System\A.dll is a repeat of
    // system\a.dll.
    EXPECT_EQ(parser.RemoveDuplicates(base), 1u);
    ASSERT_EQ(base.size(), 3u);
    EXPECT_EQ(base[0].FileName, "system\\a.dll");
    EXPECT_EQ(base[0].UrlPath, "https://cdn/base/7/");
    ASSERT_TRUE(base[0].HasDiffFile(0x77));  // the dropped entry's patch is not lost
    EXPECT_EQ(base[0].GetDiffFile(0x77)->Checksum, 5u);
    // Both b.dll entries stay because their archive checksums, 9 and 8, differ.
    EXPECT_EQ(base[1].Checksum, 9u);
    EXPECT_EQ(base[2].Checksum, 8u);
    EXPECT_TRUE(log.Has(LogLevel::Debug, "Skipped duplicate patch file entry: {File}"));
}

// Cancels the run's token when the parser reports a short line.
class CancelOnWarning : public logging::ILogEventSink {
public:
    explicit CancelOnWarning(core::CancellationTokenSource& source) : _source(source) {}
    // Runs while the parser is logging, so the token is cancelled in the middle of ParseAsync, at
    // a line the test chooses.
    void Emit(const logging::LogEvent& event) override {
        if (event.Level == LogLevel::Warning) _source.Cancel();
    }

private:
    // Held by reference: the source has to outlive the sink and the logger that shares it.
    core::CancellationTokenSource& _source;
};

TEST(PatchListParserTest, CancellationBeforeTheCallFailsAndDuringItStopsReading) {
    core::CancellationTokenSource cancelled;
    cancelled.Cancel();
    // A token cancelled before the call gives an exception, while one cancelled during reading
    // gives a shortened result, as shown below.
    EXPECT_THROW(PatchListParser(logging::Logger::Null()).ParseAsync("1|2|a|3|4|2|5\n", Base, 10, cancelled.Token()),
                 core::OperationCanceled);

    core::CancellationTokenSource source;
    const auto logger = logging::Logger::ToSink(std::make_shared<CancelOnWarning>(source));
    // The third line has too few fields; its warning cancels the token, and the fourth line, with
    // file b, is no longer read. The delta on the second line was read before that and is still
    // grouped with a.
    const auto files = PatchListParser(logger).ParseAsync("1|2|a|3|4|2|5\n"
                                                          "1|3|a|3|4|1|5|99\n"
                                                          "short|line\n"
                                                          "1|2|b|3|4|2|5\n",
                                                          Base, 10, source.Token());
    ASSERT_EQ(files.size(), 1u);  // what was read, grouped
    EXPECT_EQ(files[0].FileName, "a");
    EXPECT_TRUE(files[0].HasDiffFile(0x99));
}

TEST(PatchFileTest, DeltaPatchesAndArchiveNames) {
    PatchFile file;
    file.FileName = "data\\x.bin";
    PatchFile patch;
    patch.CompressionType = 1;
    file.AddDiffFile(patch);  // no old hash: ignored
    EXPECT_FALSE(file.HasDiffFiles());
    patch.OldOriginal = 0x20;
    patch.Checksum = 1;
    file.AddDiffFile(patch);
    patch.OldOriginal = 0x10;
    file.AddDiffFile(patch);
    patch.OldOriginal = 0x20;
    patch.Checksum = 2;
    file.AddDiffFile(patch);  // replaces
    // Three patches with an old hash were added, but two share 0x20, so two keys remain.
    ASSERT_EQ(file.DiffFiles().size(), 2u);
    EXPECT_EQ(file.GetDiffFile(0x20)->Checksum, 2u);
    // An unknown old hash gives a null pointer, so callers have to test the result before using
    // it.
    EXPECT_EQ(file.GetDiffFile(0x30), nullptr);

    // 0 and 10 share one suffix; values without a known suffix, here -1 and 3, give an empty one,
    // and the path is then the bare file name.
    const std::pair<int32_t, const char*> extensions[] = {{0, ".a.zst"}, {10, ".a.zst"}, {1, ".d.zst"},
                                                          {2, ".zst"},   {-1, ""},       {3, ""}};
    for (const auto& [type, extension] : extensions) {
        // The same object is reused with a new type, so the suffix has to be worked out on each
        // call and not stored.
        file.CompressionType = type;
        EXPECT_EQ(file.GetExtension(), extension) << type;
        EXPECT_EQ(file.GetPath(), std::string("data\\x.bin") + extension) << type;
    }
}

}  // namespace
}  // namespace launcher::infrastructure::parsers
