// Which files a check looks at, how it tests them, and what it lists for download.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>

#include "UpdateTestFixture.h"
#include "launcher/infrastructure/verification/LocalPathList.h"

namespace launcher::tests::update {
namespace {

namespace fs = std::filesystem;
using infrastructure::parsers::PatchFile;
using ::testing::UnorderedElementsAreArray;

// The real verifier, counting hashes per file and the most that ran at once.
class CountingVerifier : public infrastructure::verification::FileVerifier {
public:
    // Counts the call before handing it to the real hash, so the figures cover attempts as well as
    // results. The running count goes up first, so the peak can include this call, and comes down
    // when the function is left.
    uint32_t CalculateChecksumAsync(const std::string& filePath, const core::CancellationToken& token) override {
        const int now = ++_running;
        int seen = _mostAtOnce.load();
        // A failed exchange reloads seen, so the loop ends once another thread has stored an equal
        // or higher peak. With now 3 and seen 2, a rival storing 4 makes the exchange fail, seen
        // becomes 4, and 3 is not written over it.
        while (now > seen && !_mostAtOnce.compare_exchange_weak(seen, now)) {
        }
        // Keeps the call counted as running long enough for others to overlap it. Quick hashes
        // could otherwise end before the next thread starts, and the peak would stay below the
        // real limit.
        if (_slow) std::this_thread::sleep_for(50ms);
        {
            std::lock_guard lock(_lock);
            // Keyed by the bare file name, so files of the same name in two folders would share
            // one count. The tests give their files distinct names.
            ++_hashes[fs::path(filePath).filename().string()];
        }
        // Lowers the running count from a destructor, so a hash that throws gives its place back
        // too. It is destroyed after the return expression has run, which keeps the whole hash
        // inside the count.
        struct Leave {
            std::atomic<int>& running;
            ~Leave() { --running; }
        } leave{_running};
        return FileVerifier::CalculateChecksumAsync(filePath, token);
    }
    // Goes through the counting override, so one verification shows up as one hash. A hash of 0
    // never passes, even when 0 is what the list expects.
    bool VerifyFileAsync(const std::string& filePath, uint32_t expected, const core::CancellationToken& token) override {
        const uint32_t actual = CalculateChecksumAsync(filePath, token);
        return actual == expected && actual != 0;
    }
    int Hashes(const std::string& fileName) const {
        std::lock_guard lock(_lock);
        const auto found = _hashes.find(fileName);
        return found == _hashes.end() ? 0 : found->second;
    }
    int MostAtOnce() const { return _mostAtOnce; }
    void SetSlow(bool slow) { _slow = slow; }

private:
    mutable std::mutex _lock;
    std::map<std::string, int> _hashes;
    std::atomic<int> _running{0};
    std::atomic<int> _mostAtOnce{0};
    // A plain bool without a lock: it has to be set before the hashing threads start.
    bool _slow = false;
};

class VerificationTest : public UpdateTest {
protected:
    void SetUp() override {
        UpdateTest::SetUp();
        // Comes after the base set-up, so nothing assigned there can displace the counting
        // verifier.
        verifier = counting;
    }

    // The file names listed for download.
    std::vector<std::string> Listed(const TestGame& g, CheckType type) {
        // Publishing comes first because the patch list is then loaded from what was published.
        // The suffix added below lets a test tell a delta from a full file by name alone.
        Publish(g);
        std::vector<PatchFile> entries = Service().LoadPatchListAsync(nullptr);
        std::vector<std::string> names;
        for (const auto& f : Service().VerifyAndGetFilesToUpdateAsync(entries, type, timeline))
            names.push_back(f.FileName + (f.CompressionType == 1 ? " (delta)" : ""));
        return names;
    }

    // The same object as verifier, kept under its own type so the counts can be read. A test that
    // makes a new one must assign it to verifier as well, or it reads counts nobody raises.
    std::shared_ptr<CountingVerifier> counting = std::make_shared<CountingVerifier>();
};

TEST_F(VerificationTest, EachCheckTypeTestsItsOwnSelection) {
    // f0 current, f1 damaged (same size), f2 one byte longer, f3 missing, f4 current with Version 2.
    TestGame g;
    g.Lists = {{"", "base", 1}};
    g.HardCheckFiles = {"hard/*"};
    for (int i = 0; i < 5; ++i) {
        GameFile f;
        // Only f1 lies in the folder the hard mask names, so a quick check has a single present
        // file to hash.
        f.Path = (i == 1 ? "hard\\f" : "data\\f") + std::to_string(i);
        f.Content = TestGame::Content(100 + i, i);
        f.Version = i == 4 ? 2 : 1;
        g.Files.push_back(f);
    }
    struct Case {
        CheckType type;
        std::optional<int32_t> currentVersion;
        std::vector<std::string> listed;
        std::vector<int> hashes;  // per file
    };
    // With version 1 saved, the medium check looks only at f4, the one file of version 2. It is
    // current, so nothing is listed although f1, f2 and f3 are wrong. The full check has 5 saved,
    // above both file versions, and still lists all three.
    const std::vector<Case> cases{
        // Quick: the missing file, and the present one a hard mask names.
        {CheckType::QuickCheck, std::nullopt, {"hard\\f1", "data\\f3"}, {0, 1, 0, 0, 0}},
        // Medium without "CurrentVersion": every file of version 1 or more; the longer one unhashed.
        {CheckType::MediumCheck, std::nullopt, {"hard\\f1", "data\\f2", "data\\f3"}, {1, 1, 0, 0, 1}},
        {CheckType::MediumCheck, 1, {}, {0, 0, 0, 0, 1}},
        {CheckType::FullCheck, 5, {"hard\\f1", "data\\f2", "data\\f3"}, {1, 1, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(domain::CheckTypeName(c.type) + " " + std::to_string(c.currentVersion.value_or(-1)));
        TempDir fresh;
        StartOver(fresh);
        // Counts only grow, so each case needs a new counter; the hashes of earlier cases would
        // otherwise be added in.
        counting = std::make_shared<CountingVerifier>();
        verifier = counting;
        g.Install(gameDir, g.Files[0], TestGame::State::Current);
        g.Install(gameDir, g.Files[1], TestGame::State::Damaged);
        // The extra byte changes the length, and that alone condemns the file: its expected hash
        // count is 0 in every case.
        WriteText(TestGame::PathIn(gameDir, g.Files[2]), g.Files[2].Content + "x");
        g.Install(gameDir, g.Files[4], TestGame::State::Current);
        if (c.currentVersion) settings->SetAsync("CurrentVersion", *c.currentVersion);

        EXPECT_THAT(Listed(g, c.type), UnorderedElementsAreArray(c.listed));
        for (size_t i = 0; i < g.Files.size(); ++i)
            EXPECT_EQ(counting->Hashes("f" + std::to_string(i)), c.hashes[i]) << "f" << i;
    }
}

TEST_F(VerificationTest, FilesOnlyASoftMaskNamesAreNeverLookedAt) {
    TestGame g;
    g.Lists = {{"", "base", 1}};
    g.SoftCheckFiles = {"system/*.ini"};
    // core.ini matches both masks and the hard one wins, while a.dll matches neither and is still
    // checked. Only user.ini, named by the soft mask alone, drops out.
    g.HardCheckFiles = {"system/core.ini"};
    for (const char* name : {"system\\core.ini", "system\\user.ini", "system\\a.dll"}) {
        GameFile f;
        f.Path = name;
        f.Content = TestGame::Content(64, 1);
        g.Files.push_back(f);
    }
    for (CheckType type : {CheckType::QuickCheck, CheckType::MediumCheck, CheckType::FullCheck}) {
        SCOPED_TRACE(domain::CheckTypeName(type));
        TempDir fresh;
        StartOver(fresh);
        // Nothing present: user.ini is not listed although it is missing.
        EXPECT_THAT(Listed(g, type), UnorderedElementsAreArray({"system\\core.ini", "system\\a.dll"}));
    }
}

TEST_F(VerificationTest, ADamagedFileTakesTheDeltaPatchMadeForItsHash) {
    TestGame g = SmallGame(2);
    g.Files[0].OldContent = TestGame::Content(150, 8);
    g.Files[1].OldContent = TestGame::Content(150, 9);
    // Both files have a patch made from their old content, but only f0 is on disk in that state.
    // The hash of f1 matches no patch, so it is listed as a full file.
    g.Install(gameDir, g.Files[0], TestGame::State::Old);  // the state the patch was made from
    g.Install(gameDir, g.Files[1], TestGame::State::Damaged);  // a state no patch was made from
    EXPECT_THAT(Listed(g, CheckType::FullCheck), UnorderedElementsAreArray({"system\\f0.bin (delta)", "data\\f1.bin"}));
    // Of another length: hashed only to choose the patch. Of the right length: to verify, then to choose.
    EXPECT_EQ(counting->Hashes("f0.bin"), 1);
    EXPECT_EQ(counting->Hashes("f1.bin"), 2);
}

TEST_F(VerificationTest, IntactFilesAreRecordedAndAFileHashingToZeroNeverIs) {
    TestGame g = SmallGame(2);
    // These four bytes hash to 0; the list claims exactly that hash.
    g.Files[1].Content = std::string("\x27\x11\x4b\x23", 4);
    Publish(g);
    g.Install(gameDir, TestGame::State::Current);
    std::string list = published.at("base/7/patchlist.txt");
    const size_t line = list.find("data\\f1.bin");
    // Overwrites the eight hash characters that open the line of f1. rfind gives the line break
    // before the name and one more is the line's start; on the first line npos plus one wraps to
    // 0, which is also right.
    list.replace(list.rfind('\n', line) + 1, 8, "00000000");
    downloads->Put("base/7/patchlist.txt", list);

    std::vector<PatchFile> entries = Service().LoadPatchListAsync(nullptr);
    // Guards the rest of the test: if the edit had missed, f1 would be listed for an ordinary
    // mismatch and the zero rule would go untested.
    ASSERT_EQ(entries[1].Original, 0u);
    const auto listed = Service().VerifyAndGetFilesToUpdateAsync(entries, CheckType::FullCheck, timeline);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].FileName, "data\\f1.bin");
    // A separate object reads the record back from the game folder, so this sees what the check
    // saved and not what it held in memory.
    infrastructure::verification::LocalPathList record(infrastructure::logging::Logger(), gameDir);
    record.LoadAsync();
    EXPECT_TRUE(record.Contains("system\\f0.bin"));
    EXPECT_FALSE(record.Contains("data\\f1.bin"));
    EXPECT_TRUE(Logged("Caching {Count} valid files to pathlist.xml"));
}

TEST_F(VerificationTest, HalfTheProcessorsHashAtOnce) {
    struct Case {
        int processors;
        int mostAtOnce;
    };
    // One processor still gets one hash at a time, where plain halving of 1 would give 0; eight
    // give 4.
    for (const Case c : {Case{1, 1}, Case{8, 4}}) {
        SCOPED_TRACE(c.processors);
        TempDir fresh;
        StartOver(fresh);
        processors = c.processors;
        counting = std::make_shared<CountingVerifier>();
        counting->SetSlow(true);
        verifier = counting;
        // Sixteen files are well above the limit of 4, so with slowed hashes every place is taken
        // at some moment.
        const TestGame g = SmallGame(16);
        g.Install(gameDir, TestGame::State::Current);
        EXPECT_TRUE(Listed(g, CheckType::FullCheck).empty());
        EXPECT_EQ(counting->MostAtOnce(), c.mostAtOnce);
        // One message per file. The second round expects 16 again and not 32, so StartOver has to
        // leave an empty timeline.
        EXPECT_EQ(timeline.Of(MessageType::Verification).size(), 16u);
    }
}

TEST_F(VerificationTest, TheCountForThePageLooksAtEveryEntry) {
    TestGame g = SmallGame(4);
    g.HardCheckFiles = {"nothing/*"};
    Publish(g);
    g.Install(gameDir, g.Files[0], TestGame::State::Current);
    g.Install(gameDir, g.Files[1], TestGame::State::Damaged);
    g.Install(gameDir, g.Files[2], TestGame::State::Damaged);
    // One file is current, two are damaged and the fourth is missing; the pair adds up to 3 of the
    // 4 entries. The hard mask matches nothing, yet the present files are counted even under the
    // quick check.
    EXPECT_EQ(Service().VerifyFilesAsync(CheckType::QuickCheck), std::make_pair(1, 2));
    EXPECT_TRUE(downloads->FileRequests().empty());
    EXPECT_TRUE(TestGame::IsCurrent(gameDir, g.Files[0]));

    core::CancellationTokenSource cancelled;
    cancelled.Cancel();
    // A token cancelled beforehand gives two zeros and no exception.
    EXPECT_EQ(Service().VerifyFilesAsync(CheckType::QuickCheck, cancelled.Token()), std::make_pair(0, 0));
}

TEST_F(VerificationTest, AFolderLinkedOutOfTheGameIsNeitherReadNorWritten) {
    TempDir outside;
    const TestGame g = SmallGame(2);
    // The file behind the link has the right content, so an empty listing for it would prove
    // little. The hash count of 0 below shows it was not read.
    WriteText(outside / "f0.bin", g.Files[0].Content);
    fs::create_directory_symlink(outside.path(), gameDir / "system");
    EXPECT_THAT(Listed(g, CheckType::FullCheck), UnorderedElementsAreArray({"data\\f1.bin"}));
    EXPECT_EQ(counting->Hashes("f0.bin"), 0);
    EXPECT_TRUE(Logged("Skipping {File}: its path leaves the game folder"));
}

}  // namespace
}  // namespace launcher::tests::update
