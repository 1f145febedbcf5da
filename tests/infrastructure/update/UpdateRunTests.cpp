// A whole run over the scripted mirror: the reports and events of each outcome in order, the
// files and settings it leaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <future>

#include "UpdateTestFixture.h"
#include "launcher/core/AtomicFile.h"
#include "launcher/core/CancellationTokenSource.h"
#include "launcher/infrastructure/verification/LocalPathList.h"

namespace launcher::tests::update {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

std::string N(int64_t value) { return std::to_string(value); }

// The worker's reports without the codec's byte counts that follow the start of an unpack
// (as many as the codec makes); each of those must still name its file and its size.
std::vector<std::string> UnpackStream(const Timeline& timeline) {
    // Follows one open unpack at a time: its first Progress_UnpackingFile report is kept and later
    // ones with that status are checked and dropped, until another Unpack status closes it. Start,
    // bytes, bytes, completed therefore becomes start, completed. The unpacks must not overlap,
    // and one has to be closed before the next starts.
    std::vector<std::string> texts;
    std::optional<UpdateProgress> started;
    for (const auto& e : timeline.Entries()) {
        // Entries without a report are events, and reports of the other kinds come from other
        // stages.
        if (!e.Report || e.Report->MessageType != MessageType::Unpack) continue;
        const UpdateProgress& p = *e.Report;
        if (p.Status == "Progress_UnpackingFile" && started) {
            EXPECT_EQ(p.CurrentFileName, started->CurrentFileName) << e.Text;
            EXPECT_EQ(p.CurrentFileTotalBytes, started->CurrentFileTotalBytes) << e.Text;
            EXPECT_LE(p.CurrentFileBytes, p.CurrentFileTotalBytes) << e.Text;
            continue;
        }
        started.reset();
        if (p.Status == "Progress_UnpackingFile") started = p;
        texts.push_back(e.Text);
    }
    return texts;
}

// The run's own reports and the unpacking worker's are compared as two separate sequences, because
// the order between the two threads is not part of the check. The verification reports are
// compared as a set, without an order.
TEST_F(UpdateTest, FreshInstallReportsEveryStageInOrder) {
    const TestGame g = SmallGame(3);
    Publish(g);
    ASSERT_TRUE(Run(CheckType::FullCheck));

    int64_t total = 0;
    // The byte total is taken from the archives as published, not from the unpacked sizes; the
    // unpack reports below use the unpacked sizes instead.
    for (const auto& f : g.Files) total += SizeOf(ArchiveUrl(g, f));
    std::vector<std::string> expected{
        "General Progress_LoadingPatchList 0/100",
        "General Progress_LoadingPatchListWithLanguage 0/3 params=[default,1,3]",
        "General Progress_VerifyingFiles 0/3",
        "General 0/3 bytes=0/" + N(total),
    };
    std::vector<std::string> unpacks;
    int64_t done = 0;
    for (size_t k = 0; k < g.Files.size(); ++k) {
        const GameFile& f = g.Files[k];
        const int64_t size = SizeOf(ArchiveUrl(g, f));
        const std::string head = "Download Progress_DownloadingFile " + N(k + 1) + "/3 name=" + TestGame::ArchiveName(f);
        expected.push_back(head + " file=0/" + N(size));                // before the transfer
        expected.push_back(head + " file=0/" + N(size));                // the transfer's start
        expected.push_back(head + " file=" + N(size) + "/" + N(size));  // its end
        expected.push_back(head + " file=" + N(size) + "/" + N(size));  // checked and counted
        done += size;
        // The overall count moves on after an archive has been checked, so its bytes are the sum
        // of the finished archives, without the one in transfer.
        expected.push_back("General " + N(k + 1) + "/3 bytes=" + N(done) + "/" + N(total));
        unpacks.push_back("Unpack Progress_UnpackingFile " + N(k + 1) + "/3 name=" + f.Path + " file=0/" +
                          N(f.Content.size()) + " queue=1");
        unpacks.push_back("Unpack Progress_UnpackCompleted " + N(k + 1) + "/3");
    }
    expected.push_back("General Progress_UpdateCompleted 100/100");
    EXPECT_EQ(timeline.RunThread(), expected);
    EXPECT_THAT(timeline.Of(MessageType::Verification),
                UnorderedElementsAre("Verification Progress_VerifyingFilesProgress 1/3",
                                     "Verification Progress_VerifyingFilesProgress 2/3",
                                     "Verification Progress_VerifyingFilesProgress 3/3"));
    EXPECT_EQ(UnpackStream(timeline), unpacks);

    for (const auto& f : g.Files) EXPECT_TRUE(TestGame::IsCurrent(gameDir, f)) << f.Path;
    // After a run without errors the folder for the archives is gone too; a cancelled run keeps
    // it.
    EXPECT_FALSE(fs::exists(gameDir / "tmp"));
    EXPECT_EQ(IniValue("General", "full_check_running"), "false");
    EXPECT_EQ(IniValue("General", "current_client_version"), "7");
    EXPECT_EQ(IntSetting("current_client_version"), 7);
    // The game publishes just the default list, so the two language versions are saved as -1.
    EXPECT_EQ(IntSetting("current_client_lang_version"), -1);
    EXPECT_EQ(IntSetting("current_client_lang_all_version"), -1);
    EXPECT_EQ(IntSetting("CurrentVersion"), 2);
    // A new object reads the record back from the disk, which shows that the run saved it and did
    // not just hold it in memory.
    infrastructure::verification::LocalPathList record(infrastructure::logging::Logger(), gameDir);
    record.LoadAsync();
    for (const auto& f : g.Files) EXPECT_TRUE(record.Contains(f.Path)) << f.Path;
}

TEST_F(UpdateTest, QuickCheckOfIntactFolderHashesOnlyHardMaskedFiles) {
    TestGame g = SmallGame(3);
    // The mask forces hashing for two of the three files. The General report still says 3, the
    // number of entries, while the Verification reports count out of 2, the files that are hashed.
    g.HardCheckFiles = {"system/*"};
    Publish(g);
    g.Install(gameDir, TestGame::State::Current);

    ASSERT_TRUE(Run(CheckType::QuickCheck));
    EXPECT_THAT(timeline.RunThread(), ElementsAre("General Progress_LoadingPatchList 0/100",
                                                  "General Progress_LoadingPatchListWithLanguage 0/3 params=[default,1,3]",
                                                  "General Progress_VerifyingFiles 0/3",
                                                  "General Progress_AllFilesUpToDate 100/100"));
    // f0 and f2 lie in system.
    EXPECT_THAT(timeline.Of(MessageType::Verification),
                UnorderedElementsAre("Verification Progress_VerifyingFilesProgress 1/2",
                                     "Verification Progress_VerifyingFilesProgress 2/2"));
    EXPECT_TRUE(downloads->FileRequests().empty());
    EXPECT_EQ(IntSetting("current_client_version"), 7);
    EXPECT_EQ(IntSetting("CurrentVersion"), 2);
    EXPECT_EQ(IniValue("General", "full_check_running"), "false");  // the saved versions clear it
}

// Of the three files placed beside the game's own, x.tmp alone is reported: Extra_Files.txt is
// ignored by name and readme.txt lies at the top level. An extra file does not fail the run, which
// still ends as up to date.
TEST_F(UpdateTest, FullCheckReportsExtraFilesBeforeAllUpToDate) {
    const TestGame g = SmallGame(3);
    Publish(g);
    g.Install(gameDir, TestGame::State::Current);
    fs::create_directories(gameDir / "system" / "old");
    WriteText(gameDir / "system" / "old" / "x.tmp", "left over");
    WriteText(gameDir / "data" / "Extra_Files.txt", "never reported");
    WriteText(gameDir / "readme.txt", "top level: not scanned");

    ASSERT_TRUE(Run(CheckType::FullCheck));
    const auto statuses = timeline.Statuses();
    EXPECT_THAT(std::vector<std::string>(statuses.end() - 2, statuses.end()),
                ElementsAre("event ExtraFilesFound system\\old\\x.tmp", "Progress_AllFilesUpToDate"));

    const std::time_t when = 1714557600;
    std::tm local{};
    // The report carries local time, so the expected stamp is built from the same moment through
    // localtime_r, and the test passes in any time zone.
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    EXPECT_EQ(ReadText(gameDir / "extra_files.txt"), "# Files not found in patchlist (Total: 1)\r\n# Generated: " +
                                                         std::string(stamp) + "\r\n\r\nsystem\\old\\x.tmp\r\n");
    EXPECT_EQ(IniValue("General", "full_check_running"), "false");
}

TEST_F(UpdateTest, EmptyPatchListsEndTheRunWithoutAFinalReport) {
    const TestGame g = SmallGame(1);
    Publish(g);
    // The end marker is there, so the list is accepted as complete; it merely has no entries. The
    // run returns false without a closing report and leaves the flag of the running full check
    // set.
    downloads->Put("base/7/patchlist.txt", "# nothing yet\n#end\n");

    EXPECT_FALSE(Run(CheckType::FullCheck));
    EXPECT_THAT(timeline.RunThread(), ElementsAre("General Progress_LoadingPatchList 0/100",
                                                  "General Progress_LoadingPatchListWithLanguage 0/3 params=[default,1,3]"));
    EXPECT_TRUE(Logged("No patch files loaded"));
    EXPECT_EQ(IniValue("General", "full_check_running"), "true");
}

TEST_F(UpdateTest, AnsweringExitToTheDiskQuestionCancelsTheRun) {
    const TestGame g = SmallGame(2);
    Publish(g);
    // Far less than the two files need, so the question comes before the first download; the
    // answer false then ends the run as cancelled, not as an error.
    freeSpace = 100;
    onDiskQuestion = [](const auto& e) { e->UserResponse().SetResult(false); };

    EXPECT_FALSE(Run(CheckType::FullCheck));
    const auto statuses = timeline.Statuses();
    ASSERT_GE(statuses.size(), 2u);
    // rfind with position 0 tests for a prefix; the amounts that follow depend on the sizes of the
    // test files.
    EXPECT_EQ(statuses[statuses.size() - 2].rfind("event InsufficientDiskSpace", 0), 0u) << statuses[statuses.size() - 2];
    EXPECT_EQ(timeline.RunThread().back(), "General Status_UpdateCancelled 0/100");
    EXPECT_TRUE(downloads->FileRequests().empty());
    EXPECT_EQ(IniValue("General", "full_check_running"), "true");
}

TEST_F(UpdateTest, MirrorsAreRankedOnlyAboveOneHundredMebibytes) {
    struct Case {
        int64_t archiveSize;
        bool ranked;
    };
    // 100 mebibytes are 100 x 1,048,576 = 104,857,600 bytes. That exact total does not start the
    // ranking, one byte more does.
    for (const Case c : {Case{104'857'600, false}, Case{104'857'601, true}}) {
        SCOPED_TRACE(c.archiveSize);
        TempDir fresh;
        StartOver(fresh);
        TestGame g = SmallGame(1);
        Publish(g);
        // The listed archive size only steers the ranking and the disk check.
        std::string list = published.at("base/7/patchlist.txt");
        // Includes the separators, so that the digits can match just a whole field and not a part
        // of a longer number or of a hash.
        const std::string real = "|" + N(SizeOf(ArchiveUrl(g, g.Files[0]))) + "|0|";
        list.replace(list.find(real), real.size(), "|" + N(c.archiveSize) + "|0|");
        // Served after Publish so that the changed list replaces the good one. The archive itself
        // keeps its real size, and the run still succeeds.
        downloads->Put("base/7/patchlist.txt", list);

        ASSERT_TRUE(Run(CheckType::QuickCheck));
        const auto statuses = timeline.Statuses();
        const bool reported = std::find(statuses.begin(), statuses.end(), "Status_SelectingMirror") != statuses.end();
        EXPECT_EQ(reported, c.ranked);
        EXPECT_EQ(downloads->OptimizeCalls(), c.ranked ? std::vector<std::string>{"test.bin"} : std::vector<std::string>{});
    }
}

// The per-file failures of one run: the other files still arrive, the run ends with errors.
TEST_F(UpdateTest, PerFileFailuresAreCollectedAndTheRunEndsWithErrors) {
    struct Case {
        const char* name;
        std::function<void(GameFile&)> fault;
        std::string record;                     // the one FileError, as the event shows it
        const char* loopEnd;                    // the download loop's closing report
        std::function<bool(const fs::path&, const GameFile&)> leftBehind;  // the faulty file afterwards
    };
    // What may remain of the faulty file: nothing where there was no earlier version, or the
    // earlier version untouched and without an .old copy beside it.
    auto missing = [](const fs::path& dir, const GameFile& f) { return !fs::exists(TestGame::PathIn(dir, f)); };
    auto old = [](const fs::path& dir, const GameFile& f) {
        return TestGame::IsOld(dir, f) && !fs::exists(TestGame::PathIn(dir, f).string() + ".old");
    };
    // The stage of the failure decides two columns. An archive that is corrupt or missing fails
    // before it is counted, so the loop ends at 2/3 and the record names the .zst archive. The
    // other three arrive intact, so the loop ends at 3/3, and the unpack then fails under the name
    // of the game file.
    const std::vector<Case> cases{
        {"corrupt archive", [](GameFile& f) { f.CorruptArchive = true; }, "data\\f1.bin.zst CorruptedArchive", "Download 2/3", missing},
        {"archive not on the mirror", [](GameFile& f) { f.MissingArchive = true; }, "data\\f1.bin.zst NotFoundAtServer 404",
         "Download 2/3", missing},
        {"unpacked file with another hash", [](GameFile& f) { f.WrongOriginal = true; }, "data\\f1.bin CorruptedFile",
         "Download 3/3", missing},
        {"patch that does not apply",
         [](GameFile& f) {
             // With an earlier content the file is installed in its old state and the run picks a
             // patch for it; without one there would be no patch to break.
             f.OldContent = f.Content + "older";
             f.BrokenPatch = true;
         },
         "data\\f1.bin CorruptedFile", "Download 3/3", old},
        {"type without a provider", [](GameFile& f) { f.CompressionType = 5; }, "data\\f1.bin CorruptedFile",
         "Download 3/3", missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir fresh;
        StartOver(fresh);
        TestGame g = SmallGame(3);
        // The faulty file is the middle one, so the checks on the first and the third show that
        // work before and after the failure is kept.
        c.fault(g.Files[1]);
        Publish(g);
        g.Install(gameDir, TestGame::State::Old);
        EXPECT_FALSE(Run(CheckType::FullCheck));

        EXPECT_TRUE(TestGame::IsCurrent(gameDir, g.Files[0]));
        EXPECT_TRUE(TestGame::IsCurrent(gameDir, g.Files[2]));
        EXPECT_TRUE(c.leftBehind(gameDir, g.Files[1]));
        const auto runThread = timeline.RunThread();
        ASSERT_GE(runThread.size(), 3u);
        // The last three entries are the loop's closing report, one event with the collected
        // errors, and the final report, in that order.
        EXPECT_THAT(std::vector<std::string>(runThread.end() - 3, runThread.end()),
                    ElementsAre(c.loopEnd,
                                "event FileErrorsDetected 1 file(s) had errors during download. Please run a full check "
                                "to re-download them. [" + c.record + "]",
                                "General Progress_UpdateCompletedWithErrors 100/100"));
        // The versions of the lists are saved, the version every file reached is not.
        EXPECT_EQ(IntSetting("current_client_version"), 7);
        EXPECT_FALSE(IntSetting("CurrentVersion"));
    }
}

TEST_F(UpdateTest, AnArchiveFailureIsCountedOnceSoTheLoopReportsTheFilesDownloaded) {
    TestGame g = SmallGame(3);
    g.Files[1].CorruptArchive = true;
    Publish(g);
    EXPECT_FALSE(Run(CheckType::FullCheck));
    const auto runThread = timeline.RunThread();
    // After the last download: the loop's closing report with the two archives it counted.
    EXPECT_EQ(runThread[runThread.size() - 3], "Download 2/3");
    EXPECT_TRUE(Logged("Archive checksum mismatch for {File}: expected 0x{Expected:X8}, got 0x{Actual:X8}"));
    // One bad archive out of three gives one error and two successes. Counting the failure twice
    // would show up here as a wrong number.
    EXPECT_EQ(LoggedMessages("Download completed with {Errors} file(s) with errors: {Downloaded}/{Total} successful"),
              std::vector<std::string>{"Download completed with 1 file(s) with errors: 2/3 successful"});
}

TEST_F(UpdateTest, APatchThatFailsLeavesThePresentFileAndLogsTwice) {
    TestGame g = SmallGame(2);
    // The content of the version already installed; having it is what makes the run fetch a delta
    // for this file instead of the full archive.
    g.Files[0].OldContent = TestGame::Content(500, 99);
    g.Files[0].BrokenPatch = true;
    Publish(g);
    g.Install(gameDir, TestGame::State::Old);

    EXPECT_FALSE(Run(CheckType::FullCheck));
    // The delta was chosen for the present file; the full archive was never fetched.
    EXPECT_THAT(downloads->FileRequests(), ElementsAre(DeltaUrl(g, g.Files[0]), ArchiveUrl(g, g.Files[1])));
    EXPECT_TRUE(TestGame::IsOld(gameDir, g.Files[0]));
    // No .old copy may stay behind when the patch fails; the present file is back under its own
    // name with its old content.
    EXPECT_FALSE(fs::exists(TestGame::PathIn(gameDir, g.Files[0]).string() + ".old"));
    // One failed patch writes the same message twice, so the count is 2 although just one file
    // failed.
    EXPECT_EQ(CountLogged("Error unpacking file {File}"), 2u);
}

TEST_F(UpdateTest, APatchTurnsThePresentFileIntoTheNewOne) {
    TestGame g = SmallGame(1);
    // The present file holds the old content, so the single request is for the delta, and the
    // result must equal the new content in full.
    g.Files[0].OldContent = TestGame::Content(700, 41);
    Publish(g);
    g.Install(gameDir, TestGame::State::Old);

    EXPECT_TRUE(Run(CheckType::FullCheck));
    EXPECT_THAT(downloads->FileRequests(), ElementsAre(DeltaUrl(g, g.Files[0])));
    EXPECT_TRUE(TestGame::IsCurrent(gameDir, g.Files[0]));
    EXPECT_FALSE(fs::exists(TestGame::PathIn(gameDir, g.Files[0]).string() + ".old"));
}

// A file that two lists name is downloaded twice in one run. The second download must not land
// on the archive the worker is still to unpack: here the worker starts on the first only after
// the second has arrived.
TEST_F(UpdateTest, AFileTwoListsNameIsUnpackedFromEachOfItsArchives) {
    // The worker is held back on purpose while the downloads go on, so the two must not wait for
    // each other after each file.
    lockStep = false;
    TestGame g;
    g.Lists = {{"", "base", 7}, {"all", "lang/all", 3}};
    g.TestFileSize = 0;
    for (const char* list : {"", "all"}) {
        GameFile f;
        f.Path = "data\\text.dat";
        f.List = list;
        // The length of the list's name makes the contents differ: 3,000 bytes for the default
        // list and 3,000 + 3 x 100 = 3,300 for "all". The path is the same, so the content shows
        // which archive was unpacked last.
        f.Content = TestGame::Content(3000 + std::strlen(list) * 100, 20 + static_cast<uint32_t>(std::strlen(list)));
        g.Files.push_back(std::move(f));
    }
    Publish(g);

    // Holds the worker at its first unpack until the run has counted the second archive.
    class Gate : public core::IProgress<UpdateProgress> {
    public:
        explicit Gate(Timeline& timeline) : _timeline(timeline) {}
        // Called from the run's thread and from the worker, so the two flags are guarded by the
        // mutex. The report goes to the timeline first, before the lock is taken and before the
        // worker may be held.
        void Report(const UpdateProgress& p) override {
            _timeline.Report(p);
            std::unique_lock lock(_lock);
            // The General report with an empty status and file 2 is the one sent when the second
            // archive has been counted, which is the moment the worker may go on.
            if (p.MessageType == MessageType::General && p.Status == "" && p.CurrentFile == 2) {
                _open = true;
                _changed.notify_all();
            }
            // Holds the first unpack only; the flag lets the second one and the byte counts of
            // both pass.
            if (p.Status == "Progress_UnpackingFile" && !_held) {
                _held = true;
                // Waiting releases the lock, so the run's thread can enter and open the gate. The
                // condition covers a gate opened before the wait began, and the five seconds keep
                // a run that does not get to the second archive from hanging.
                _changed.wait_for(lock, 5s, [&] { return _open; });
            }
        }

    private:
        Timeline& _timeline;
        std::mutex _lock;
        std::condition_variable _changed;
        bool _open = false;
        bool _held = false;
    } gate(timeline);

    EXPECT_TRUE(Service().StartUpdateAsync(CheckType::FullCheck, gate));
    EXPECT_TRUE(Service().FileErrors().empty());
    // Both were unpacked in the order listed; the later list's content stays.
    EXPECT_EQ(CountLogged("Unpack completed: {File}"), 2u);
    // Both entries name the same path, so comparing with the second one shows that its content was
    // written last.
    EXPECT_TRUE(TestGame::IsCurrent(gameDir, g.Files[1]));
    EXPECT_FALSE(fs::exists(gameDir / "tmp"));
}

// A sink that fails as an unpack starts stops that unpack; the file it left is a file error.
TEST_F(UpdateTest, AReportThatFailsAsAnUnpackStartsLeavesAFileError) {
    lockStep = false;
    const TestGame g = SmallGame(2);
    Publish(g);
    class FailingSink : public core::IProgress<UpdateProgress> {
    public:
        explicit FailingSink(Timeline& timeline) : _timeline(timeline) {}
        void Report(const UpdateProgress& p) override {
            _timeline.Report(p);
            // The byte count of 0 picks the start of an unpack. The exchange comes last in the
            // condition, so just a matching report uses it up, and it is atomic because reports
            // come from two threads. The first file fails, the second goes through.
            if (p.Status == "Progress_UnpackingFile" && p.CurrentFileBytes == 0 && !_failed.exchange(true))
                throw std::runtime_error("the page is gone");
        }

    private:
        Timeline& _timeline;
        std::atomic<bool> _failed{false};
    } sink(timeline);

    EXPECT_FALSE(Service().StartUpdateAsync(CheckType::FullCheck, sink));
    EXPECT_FALSE(fs::exists(TestGame::PathIn(gameDir, g.Files[0])));
    // The worker survives the exception from the sink and unpacks the next file.
    EXPECT_TRUE(TestGame::IsCurrent(gameDir, g.Files[1]));
    ASSERT_EQ(Service().FileErrors().size(), 1u);
    // The error carries the path of the game file, not the name of its archive, because the
    // download itself had succeeded.
    EXPECT_EQ(Service().FileErrors()[0].FileName(), g.Files[0].Path);
    EXPECT_EQ(timeline.RunThread().back(), "General Progress_UpdateCompletedWithErrors 100/100");
}

TEST_F(UpdateTest, AFailureOtherThan404EndsTheDownloadsAsMirrorsUnavailable) {
    const TestGame g = SmallGame(5);
    Publish(g);
    // The fault has no limit on its count, so it would hit again if the run asked for the archive
    // a second time.
    downloads->SetFault(ArchiveUrl(g, g.Files[0]), {.FailWith = 0});

    EXPECT_FALSE(Run(CheckType::FullCheck));
    // One request for five files: a failure other than 404 speaks of the mirrors and not of the
    // file, so the remaining four are not tried.
    EXPECT_EQ(downloads->FileRequests().size(), 1u);
    // The failed download is not recorded as a file error, hence 0 with errors next to 0 of 5
    // downloaded.
    EXPECT_EQ(LoggedMessages("Download incomplete: {Downloaded}/{Total} files ({Errors} with errors)"),
              std::vector<std::string>{"Download incomplete: 0/5 files (0 with errors)"});
    const auto runThread = timeline.RunThread();
    EXPECT_THAT(std::vector<std::string>(runThread.end() - 2, runThread.end()),
                ElementsAre("event NoMirrorsAvailable MirrorsUnavailable: All download mirrors are unavailable. Please "
                            "check your internet connection or VPN settings.",
                            "General Status_Error 0/100"));
    // A full check that ends this way clears its flag, whereas one cancelled through the caller's
    // token leaves it set.
    EXPECT_EQ(IniValue("General", "full_check_running"), "false");
}

TEST_F(UpdateTest, TheEleventhFailureInARowSwitchesTheDomainInstead) {
    const TestGame g = SmallGame(1);
    Publish(g);
    downloads->SetFault(ArchiveUrl(g, g.Files[0]), {.FailWith = 0});
    // The count of failures carries over from one run to the next, since these runs share one
    // service. Each run adds one failure, so ten of them reach the limit without passing it and
    // the domain index stays at 0.
    for (int run = 1; run <= 10; ++run) EXPECT_FALSE(Run(CheckType::QuickCheck));
    EXPECT_EQ(CountLogged("All mirrors exhausted during update"), 10u);
    EXPECT_EQ(IniValue("proxy", "domain_idx"), "0");

    timeline.Clear();
    EXPECT_FALSE(Run(CheckType::QuickCheck));
    EXPECT_TRUE(Logged("Download errors exceeded {MaxErrors}, switching to next domain"));
    EXPECT_TRUE(Logged("Update failed"));
    // Still 10: the eleventh run takes the other branch. It switches the index to 1 and ends with
    // an error, without the message about exhausted mirrors.
    EXPECT_EQ(CountLogged("All mirrors exhausted during update"), 10u);
    EXPECT_EQ(timeline.RunThread().back(), "General Status_Error 0/100");
    EXPECT_EQ(IniValue("proxy", "domain_idx"), "1");
}

TEST_F(UpdateTest, AFileErrorFromTheWorkerDoesNotHideTheDownloadsStillToCome) {
    // An unpack failure must not make the downloads look complete: the last archive arrives late
    // and is still unpacked.
    lockStep = false;
    TestGame g = SmallGame(3);
    // The first archive arrives whole but unpacks to the wrong hash, so the error comes from the
    // worker while downloads are still running.
    g.Files[0].WrongOriginal = true;
    Publish(g);
    const std::string last = ArchiveUrl(g, g.Files[2]);
    downloads->BeforeDownload = [&](const std::string& url) {
        // The delay gives the worker time to record its error before the last archive arrives. A
        // run that added errors to finished downloads would reach three too early and leave the
        // last file out.
        if (url == last) std::this_thread::sleep_for(300ms);
    };
    auto run = std::async(std::launch::async, [&] { return Run(CheckType::FullCheck); });
    // The run has its own thread so that the test can limit the wait and say what went wrong,
    // should the run and its worker wait for each other.
    ASSERT_EQ(run.wait_for(20s), std::future_status::ready) << "the run did not end";
    EXPECT_FALSE(run.get());
    EXPECT_TRUE(TestGame::IsCurrent(gameDir, g.Files[1]));
    EXPECT_TRUE(TestGame::IsCurrent(gameDir, g.Files[2]));
    EXPECT_EQ(Service().FileErrors().size(), 1u);
}

TEST_F(UpdateTest, ADiskFullErrorOnTheRunsThreadRaisesDiskSpaceError) {
    struct Case {
        const char* name;
        bool inDownload;
    };
    for (const Case c : {Case{"a download that cannot write", true}, Case{"a record that cannot be saved", false}}) {
        SCOPED_TRACE(c.name);
        TempDir fresh;
        StartOver(fresh);
        const TestGame g = SmallGame(3);
        Publish(g);
        if (c.inDownload) {
            // The scripted service throws a file error with ENOSPC from the download call, so it
            // surfaces on the run's own thread.
            downloads->SetFault(ArchiveUrl(g, g.Files[1]), {.DiskFull = true});
        } else {
            // With the game intact nothing is downloaded, which leaves the writes of the run's own
            // records as the place where the disk can be full.
            g.Install(gameDir, TestGame::State::Current);
            settings->SetAsync("locale", std::optional<std::string>("en"));
            // Saved before the failure is switched on, since this write would otherwise be hit
            // itself.
            settings->SaveAsync();
            // The first write that the run must not lose: the versions at its end.
            core::AtomicFile::SetWriteFailureForTesting(0, ENOSPC);
        }
        const bool result = Run(CheckType::QuickCheck);
        // The failure is a static setting and outlives the fixture's objects, so it is switched
        // off before the checks; a failed assertion that leaves the test early then cannot pass it
        // on to the next test.
        core::AtomicFile::SetWriteFailureForTesting(std::nullopt);
        EXPECT_FALSE(result);
        const auto runThread = timeline.RunThread();
        ASSERT_GE(runThread.size(), 2u);
        EXPECT_EQ(runThread[runThread.size() - 2].rfind("event DiskSpaceError download/unpack /games/: ", 0), 0u)
            << runThread[runThread.size() - 2];
        EXPECT_EQ(runThread.back(), "General Status_Error 0/100");
        EXPECT_TRUE(Logged("Disk space error during update, HResult: 0x{HResult:X8}"));
    }
}

TEST_F(UpdateTest, PauseHoldsTheDownloadsUntilResumed) {
    const TestGame g = SmallGame(2);
    Publish(g);
    // Paused before the run starts, so the first transfer meets the pause whatever the timing of
    // the threads.
    Service().TogglePause();
    ASSERT_TRUE(Service().IsPaused());
    auto run = std::async(std::launch::async, [&] { return Run(CheckType::QuickCheck); });
    // The report of a download comes before the transfer waits for the pause, so it arrives even
    // now and shows that the run has got that far.
    ASSERT_TRUE(timeline.WaitFor([](const Timeline::Entry& e) { return e.Report && e.Report->Status == "Progress_DownloadingFile"; },
                                 10s));
    // Time enough for an unpaused run to write these small files; after it the file must still be
    // absent and the run unfinished.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(fs::exists(TestGame::PathIn(gameDir, g.Files[0])));
    EXPECT_EQ(run.wait_for(0ms), std::future_status::timeout);
    Service().TogglePause();
    ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(run.get());
    // The reports before the downloads carry the pause as well, although the stages that send them
    // are not held up by it.
    EXPECT_EQ(timeline.RunThread().front(), "General Progress_LoadingPatchList 0/100 paused");
    EXPECT_EQ(LoggedMessages("Download paused: {IsPaused}"),
              (std::vector<std::string>{"Download paused: true", "Download paused: false"}));
}

// Where a cancellation arrives decides how the run ends.
TEST_F(UpdateTest, CancellationEndsTheRunAccordingToWhereItArrives) {
    // The three points are the loading of the lists, the wait for an answer about the disk, and a
    // transfer in progress; the outcome depends on the point as well as on who cancels.
    enum class Where { PatchList, DiskQuestion, Download };
    enum class How { CallerToken, CancelUpdate };
    struct Case {
        const char* name;
        CheckType type;
        Where where;
        How how;
        bool raises;                         // the run raises the cancellation instead of false
        std::optional<std::string> lastReport;  // none: the run sends no final report
        std::string flag;                    // "full_check_running" afterwards, "" when never set
    };
    // Just the full check cancelled through the caller's token during a download raises. Its flag
    // stays "true", as it does after the disk question, while CancelUpdate during a download sets
    // it to "false". A quick check does not set the flag, which reads as "" here.
    const std::vector<Case> cases{
        {"quick check, during a download", CheckType::QuickCheck, Where::Download, How::CallerToken, false,
         "General Status_UpdateCancelled 0/100", ""},
        {"full check, caller's token, during a download", CheckType::FullCheck, Where::Download, How::CallerToken, true,
         "General Status_UpdateCancelled 0/100", "true"},
        {"full check, CancelUpdate, during a download", CheckType::FullCheck, Where::Download, How::CancelUpdate, false,
         "General Status_UpdateCancelled 0/100", "false"},
        {"quick check, while the patch list loads", CheckType::QuickCheck, Where::PatchList, How::CallerToken, false,
         std::nullopt, ""},
        {"full check, waiting for the disk answer", CheckType::FullCheck, Where::DiskQuestion, How::CancelUpdate, false,
         "General Status_UpdateCancelled 0/100", "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir fresh;
        StartOver(fresh);
        const TestGame g = SmallGame(2);
        Publish(g);
        core::CancellationTokenSource caller;
        auto cancel = [&] {
            if (c.how == How::CallerToken)
                caller.Cancel();
            else
                Service().CancelUpdate();
        };
        // A terabyte is plenty for the cases that must get past the disk check. The shift needs a
        // 64-bit operand, since 1 << 40 does not fit an int.
        freeSpace = int64_t{1} << 40;
        onDiskQuestion = nullptr;
        switch (c.where) {
            case Where::PatchList:
                downloads->BeforeText = [&](const std::string& url) {
                    // The hook sees the text requests in turn, so the options file loads normally
                    // and the cancellation comes with the list. The scripted service checks the
                    // token after the hook and returns nothing, which the run takes as an empty
                    // load.
                    if (url == "base/7/patchlist.txt") cancel();
                };
                break;
            case Where::DiskQuestion:
                freeSpace = 1;
                // Cancels without answering the question, so the run must be released from its
                // wait by the cancellation itself.
                onDiskQuestion = [&](const auto&) { cancel(); };
                break;
            case Where::Download:
                downloads->SetFault(ArchiveUrl(g, g.Files[0]), {.WaitForCancellation = true});
                // The hook cancels before the fault is looked up, so the hanging transfer finds
                // the token cancelled already and returns as failed at once.
                downloads->BeforeDownload = [&](const std::string&) { cancel(); };
                break;
        }
        bool raised = false;
        // Starts as true so that a call which returns has to set it to false; after an exception
        // the value is not looked at.
        bool result = true;
        try {
            result = Run(c.type, caller.Token());
        } catch (const core::OperationCanceled&) {
            raised = true;
        }
        EXPECT_EQ(raised, c.raises);
        if (!raised) {
            EXPECT_FALSE(result);
        }
        const auto runThread = timeline.RunThread();
        if (c.lastReport) {
            EXPECT_EQ(runThread.back(), *c.lastReport);
        } else {
            EXPECT_TRUE(Logged("No patch files loaded"));
            // The report of the list being loaded is the last one, so the run ended without
            // telling the page that it was cancelled.
            EXPECT_EQ(runThread.back(), "General Progress_LoadingPatchListWithLanguage 0/3 params=[default,1,3]");
        }
        EXPECT_EQ(IniValue("General", "full_check_running").value_or(""), c.flag);
        if (c.where == Where::Download) {
            EXPECT_TRUE(fs::exists(gameDir / "tmp")) << "the partial archives stay";
        }
    }
}

TEST_F(UpdateTest, ANewRunCancelsTheOneInProgressAndWaitsForIt) {
    const TestGame g = SmallGame(2);
    Publish(g);
    // Two runs overlap here, each with its own reports.
    lockStep = false;
    std::promise<void> firstInDownload;
    // Times = 1 makes just the first request hang. The newer run asks for the same archive, and
    // that request must be served.
    downloads->SetFault(ArchiveUrl(g, g.Files[0]), {.WaitForCancellation = true, .Times = 1});
    std::once_flag once;
    downloads->BeforeDownload = [&](const std::string& url) {
        // Both runs fetch this archive, and setting a promise a second time throws; call_once
        // keeps the second run out.
        if (url == ArchiveUrl(g, g.Files[0])) std::call_once(once, [&] { firstInDownload.set_value(); });
    };
    Timeline firstTimeline;
    auto first = std::async(std::launch::async, [&] { return Service().StartUpdateAsync(CheckType::QuickCheck, firstTimeline); });
    // Waits until the first run is inside its transfer, so the newer one really meets a run in
    // progress and not one that has yet to begin.
    ASSERT_EQ(firstInDownload.get_future().wait_for(10s), std::future_status::ready);

    // Has to end the hanging transfer by cancelling the older run, and then complete the
    // installation itself.
    EXPECT_TRUE(Run(CheckType::QuickCheck));
    EXPECT_FALSE(first.get());
    EXPECT_EQ(firstTimeline.RunThread().back(), "General Status_UpdateCancelled 0/100");
    // The sequence numbers are comparable across the two timelines: the older run's last entry
    // must come before the newer run's first, so the two did not work on the folder at the same
    // time.
    EXPECT_LT(firstTimeline.Entries().back().Seq, timeline.Entries().front().Seq)
        << "the older run ends before the newer one reports";
    for (const auto& f : g.Files) EXPECT_TRUE(TestGame::IsCurrent(gameDir, f));
}

}  // namespace
}  // namespace launcher::tests::update
