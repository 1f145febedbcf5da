// Whole runs against the local HTTPS test mirror with the real download service: a game of
// sixty files with every compression type, delta patches and faults; a full disk; pause,
// cancellation and resume; a run killed in the middle and the run after it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <set>
#include <pugixml.hpp>

#include "UpdateTestFixture.h"
#include "infrastructure/network/NetworkTestSupport.h"
#include "launcher/core/CancellationTokenSource.h"
#include "launcher/infrastructure/network/DownloadService.h"
#include "launcher/infrastructure/network/HttpClient.h"
#include "launcher/infrastructure/network/dns/DnsMirrorProvider.h"
#include "launcher/infrastructure/utils/DriveInfo.h"
#include "launcher/infrastructure/verification/LocalPathList.h"
#include "mirror/TestMirror.h"
#include "platform/ChildProcess.h"

namespace launcher::tests::update {
namespace {

namespace fs = std::filesystem;
using infrastructure::parsers::PatchFile;
using mirror::MirrorFault;
using mirror::TestMirror;
using ::testing::ElementsAre;

// The mirror, the HTTP client and the child process must all use the same key. The sixty-file test
// also checks that it does not show up in the log.
constexpr const char* AccessKey = network::TestAccessKey;

std::string N(int64_t value) { return std::to_string(value); }

// Puts a real HTTPS mirror behind the base fixture. Files written under mirrorRoot are what the
// mirror serves, and downloads reach it through the real service wrapped in the scripted one, so a
// test can inject faults on the server side (mirror) or on the client side (downloads).
class EndToEndTest : public UpdateTest {
protected:
    void SetUp() override {
        UpdateTest::SetUp();
        fs::create_directories(mirrorRoot);
        // The mirror has to exist before UseMirror, which asks it for its two base URLs.
        mirror = std::make_unique<TestMirror>(TestMirror::Options{.AccessKey = AccessKey, .Root = mirrorRoot});
        UseMirror();
        lockStep = false;
        realDrive = true;
        culture = "ru_RU.UTF-8";
    }

    // The real download service over the mirror's two addresses, behind the scripted one.
    void UseMirror() {
        // Short limits keep a faulted or stalled request from holding up a test for long.
        infrastructure::network::HttpClientSettings http;
        http.AccessKey = AccessKey;
        http.ExtraCaFile = TestMirror::CaFile();
        http.ConnectTimeout = 2s;
        http.HeaderTimeout = 5s;
        http.StallTimeout = 3s;
        http.TextTimeout = 5s;
        http.PollInterval = 20ms;
        // Both base URLs travel in a single record, joined by a semicolon.
        auto dns = std::make_shared<network::FakeDnsProvider>(
            std::vector<std::string>{mirror->BaseUrl(0) + ";" + mirror->BaseUrl(1)});
        auto real = std::make_shared<infrastructure::network::DownloadService>(
            std::make_shared<infrastructure::network::HttpClient>(http),
            std::make_shared<infrastructure::network::dns::DnsMirrorProvider>(
                std::vector<std::shared_ptr<infrastructure::network::dns::IDnsProvider>>{dns}),
            settings, log.logger, false, "mirrors.test");
        // Tests script this wrapper through SetFault and BeforeDownload; other calls are meant to
        // end at the mirror.
        downloads = std::make_shared<ScriptedDownloadService>(real);
    }

    // Replaces all that the mirror serves. Publish reads the game as it stands now, so contents
    // and fault flags must be set before this call, and a later change needs another one. The
    // published map is kept because ListedArchiveSize reads the patch lists from it.
    void PublishToMirror(const TestGame& g) {
        fs::remove_all(mirrorRoot);
        published = g.Publish();
        for (const auto& [path, bytes] : published) {
            fs::create_directories((mirrorRoot / path).parent_path());
            std::ofstream(mirrorRoot / path, std::ios::binary) << bytes;
        }
    }

    // The listed archive size of the entry the run takes for a file in that state.
    int64_t ListedArchiveSize(const TestGame& g, const GameFile& f, bool delta) {
        infrastructure::parsers::PatchListParser parser{infrastructure::logging::Logger()};
        const game::GameList& list = g.ListOf(f);
        const auto entries = parser.ParseAsync(published.at(list.Url + "/" + N(list.Version) + "/patchlist.txt"),
                                               list.Url + "/", 0);
        for (const auto& e : entries) {
            if (e.FileName != f.Path) continue;
            // A delta size needs at least one diff entry; at(0) throws if the list has none.
            return delta ? e.DiffFiles().at(0).ArchiveSize : e.ArchiveSize;
        }
        // This failure is not fatal: the caller goes on with a size of 0, and its totals will then
        // differ as well.
        ADD_FAILURE() << "not listed: " << f.Path;
        return 0;
    }

    fs::path mirrorRoot = dir / "www";
    std::unique_ptr<TestMirror> mirror;
};

// How the sixty-file game stands before its update.
TestGame::State StateBefore(const TestGame& g, size_t i) {
    // The order of the tests matters. A file with old content is Old whatever its index; without
    // it, index 20 is Current although it also divides by 5, 15 is Damaged and 7 is Missing.
    if (g.Files[i].OldContent) return TestGame::State::Old;
    if (i % 4 == 0) return TestGame::State::Current;
    if (i % 5 == 0) return TestGame::State::Damaged;
    return TestGame::State::Missing;
}

TEST_F(EndToEndTest, SixtyFilesOfEveryKindAreBroughtUpToDate) {
    TestGame g = TestGame::Standard(60);
    // Three separate ways to fail: the archive is not on the server, the archive arrives corrupt,
    // or the archive is sound but yields a wrong file. The last one shows only after unpacking,
    // which is why the counts below treat file 13 differently.
    g.Files[10].MissingArchive = true;
    g.Files[11].CorruptArchive = true;
    g.Files[13].WrongOriginal = true;
    PublishToMirror(g);
    std::set<int32_t> types;
    for (size_t i = 0; i < g.Files.size(); ++i) {
        g.Install(gameDir, g.Files[i], StateBefore(g, i));
        types.insert(g.Files[i].CompressionType);
    }
    // Guards the test's own premise: without all three types in the game, the run would not cover
    // every kind of unpacking.
    ASSERT_EQ(types, (std::set<int32_t>{0, 2, 10}));
    fs::create_directories(gameDir / "system");
    WriteText(gameDir / "system" / "leftover.tmp", "not in any list");

    // Three failing files make the result false, yet the run must still go through all the others.
    EXPECT_FALSE(Run(CheckType::FullCheck));

    // Works out the expected figures from the published lists: due counts the files that were not
    // current, total their archive bytes, and lost the bytes of the two archives that never arrive
    // intact.
    int64_t total = 0, lost = 0;
    int32_t due = 0;
    for (size_t i = 0; i < g.Files.size(); ++i) {
        if (StateBefore(g, i) == TestGame::State::Current) continue;
        // Files with old content are due to take the delta patch, so its size counts instead of
        // the full archive's.
        const int64_t size = ListedArchiveSize(g, g.Files[i], g.Files[i].OldContent.has_value());
        total += size;
        ++due;
        if (i == 10 || i == 11) lost += size;
    }
    // Only files 10 and 11 fail as downloads. File 13 counts as downloaded, though it is the third
    // file in the error list.
    const int32_t downloaded = due - 2;
    const auto runThread = timeline.RunThread();
    // Seven leading and four trailing lines are compared below; with at least eleven lines the two
    // ranges stay in bounds and do not overlap.
    ASSERT_GT(runThread.size(), 10u);
    EXPECT_THAT(std::vector<std::string>(runThread.begin(), runThread.begin() + 7),
                ElementsAre("General Progress_LoadingPatchList 0/100",
                            "General Progress_LoadingPatchListWithLanguage 0/3 params=[default,1,3]",
                            "General Progress_LoadingPatchListWithLanguage 1/3 params=[all,2,3]",
                            "General Progress_LoadingPatchListWithLanguage 2/3 params=[ru,3,3]",
                            "General Progress_VerifyingFiles 0/60", "event ExtraFilesFound system\\leftover.tmp",
                            "General 0/" + N(due) + " bytes=0/" + N(total)));
    // Download faults are named by archive, whereas the wrong content of file 13 is named by the
    // game file's path.
    const std::string errors = " [" + TestGame::ArchiveName(g.Files[10]) + " NotFoundAtServer 404] [" +
                               TestGame::ArchiveName(g.Files[11]) + " CorruptedArchive] [" + g.Files[13].Path +
                               " CorruptedFile]";
    EXPECT_THAT(std::vector<std::string>(runThread.end() - 4, runThread.end()),
                ElementsAre("General " + N(downloaded) + "/" + N(due) + " bytes=" + N(total - lost) + "/" + N(total),
                            "Download " + N(downloaded) + "/" + N(due),
                            "event FileErrorsDetected 3 file(s) had errors during download. Please run a full check to "
                            "re-download them." + errors,
                            "General Progress_UpdateCompletedWithErrors 100/100"));
    // Adds one for each message that starts with either status. The sum must equal downloaded, so
    // file 13 is included: it was unpacked before its content was found wrong.
    size_t unpacked = 0;
    for (const auto& text : timeline.Of(MessageType::Unpack))
        unpacked += text.rfind("Unpack Progress_UnpackCompleted", 0) == 0 || text.rfind("Unpack Progress_UnpackProgress", 0) == 0;
    EXPECT_EQ(unpacked, static_cast<size_t>(downloaded));

    for (size_t i = 0; i < g.Files.size(); ++i) {
        if (i == 10 || i == 11 || i == 13) continue;
        EXPECT_TRUE(TestGame::IsCurrent(gameDir, g.Files[i])) << g.Files[i].Path;
    }
    // The delta patches were taken for the two older files, full archives for the rest.
    EXPECT_EQ(mirror->RequestsFor(DeltaUrl(g, g.Files[1])).size(), 1u);
    EXPECT_TRUE(mirror->RequestsFor(ArchiveUrl(g, g.Files[1])).empty());
    // The versions of the three lists are saved despite the errors, but CurrentVersion stays unset
    // until the clean run further down writes 5.
    EXPECT_EQ(IntSetting("current_client_version"), 105);
    EXPECT_EQ(IntSetting("current_client_lang_version"), 31);
    EXPECT_EQ(IntSetting("current_client_lang_all_version"), 12);
    EXPECT_FALSE(IntSetting("CurrentVersion"));

    // With the mirror mended, the next full check brings the rest.
    g.Files[10].MissingArchive = g.Files[11].CorruptArchive = g.Files[13].WrongOriginal = false;
    PublishToMirror(g);
    timeline.Clear();
    EXPECT_TRUE(Run(CheckType::FullCheck));
    for (const auto& f : g.Files) EXPECT_TRUE(TestGame::IsCurrent(gameDir, f)) << f.Path;
    EXPECT_EQ(IntSetting("CurrentVersion"), 5);
    EXPECT_FALSE(fs::exists(gameDir / "tmp"));
    // A new object loads the record from disk, so this checks what was saved and not what the run
    // held in memory.
    infrastructure::verification::LocalPathList record(infrastructure::logging::Logger(), gameDir);
    record.LoadAsync();
    for (const auto& f : g.Files) EXPECT_TRUE(record.Contains(f.Path)) << f.Path;
    EXPECT_FALSE(log.sink->Contains(AccessKey));
}

// A full disk during the downloads: the page hears of it as a disk error, not as lost mirrors.
TEST_F(EndToEndTest, AFullDiskDuringTheDownloadsIsADiskSpaceError) {
    TestGame g = SmallGame(4);
    g.Files[0].Content = std::string(reinterpret_cast<const char*>(RandomBytes(400'000, 5).data()), 400'000);
    PublishToMirror(g);
    // The write error is injected on the client side for file 2 only; file 0 must still end up
    // complete, as checked at the end.
    downloads->SetFault(ArchiveUrl(g, g.Files[2]), {.DiskFull = true});

    EXPECT_FALSE(Run(CheckType::QuickCheck));
    const std::string drive = infrastructure::utils::DriveInfo::Of(gameDir).Name;
    const auto runThread = timeline.RunThread();
    // The disk error is the last event before the closing status, hence the second line from the
    // end.
    EXPECT_EQ(runThread[runThread.size() - 2], "event DiskSpaceError download/unpack " + drive +
                                                   ": Cannot write file: No space left on device");
    EXPECT_EQ(runThread.back(), "General Status_Error 0/100");
    EXPECT_TRUE(TestGame::IsCurrent(gameDir, g.Files[0]));
}

TEST_F(EndToEndTest, AFullTmpfsDuringTheDownloadsIsADiskSpaceError) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root; the injected write error covers the rest";
    if (::mount("tmpfs", gameDir.c_str(), "tmpfs", 0, "size=8m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // Declared only once the mount has succeeded, so its destructor detaches the tmpfs on every
    // way out, a failed assertion included. MNT_DETACH works even while files on it are still
    // open.
    struct Unmount {
        fs::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{gameDir};

    TestGame g = SmallGame(3);
    // Random bytes hardly compress, so this archive stays far larger than the few kilobytes the
    // filler leaves free.
    g.Files[0].Content = std::string(reinterpret_cast<const char*>(RandomBytes(1'000'000, 6).data()), 1'000'000);
    PublishToMirror(g);
    // Room enough at the check; then something else fills the disk.
    downloads->BeforeDownload = [this](const std::string&) {
        struct statvfs vfs {};
        ASSERT_EQ(::statvfs(gameDir.c_str(), &vfs), 0);
        const auto free = static_cast<int64_t>(vfs.f_bavail * vfs.f_frsize);
        std::ofstream filler(gameDir / "filler", std::ios::binary);
        const std::string block(1 << 16, 'f');
        // Stops 8,192 bytes short of the measured free space. With 100,000 bytes free, left starts
        // at 91,808 and the loop writes 65,536 and then 26,272 bytes.
        for (int64_t left = free - 8192; left > 0; left -= static_cast<int64_t>(block.size()))
            filler.write(block.data(), static_cast<std::streamsize>(std::min<int64_t>(left, block.size())));
    };

    EXPECT_FALSE(Run(CheckType::QuickCheck));
    const auto runThread = timeline.RunThread();
    ASSERT_GE(runThread.size(), 2u);
    // Only the start is compared, as the system's message follows it. The tmpfs is mounted on the
    // game directory itself, so that path is the drive's name.
    EXPECT_EQ(runThread[runThread.size() - 2].rfind("event DiskSpaceError download/unpack " + gameDir.string() + "/: ", 0), 0u)
        << runThread[runThread.size() - 2];
    EXPECT_EQ(runThread.back(), "General Status_Error 0/100");
    EXPECT_FALSE(Logged("All mirrors exhausted during update"));
}

TEST_F(EndToEndTest, APausedRunWaitsInItsDownloadAndGoesOnWhenResumed) {
    TestGame g = SmallGame(3);
    g.Files[0].Content = std::string(reinterpret_cast<const char*>(RandomBytes(3'000'000, 7).data()), 3'000'000);
    PublishToMirror(g);
    // Paused before the run starts, so the download cannot finish before the pause takes hold.
    Service().TogglePause();
    auto run = std::async(std::launch::async, [&] { return Run(CheckType::QuickCheck); });
    ASSERT_TRUE(timeline.WaitFor(
        [](const Timeline::Entry& e) { return e.Report && e.Report->Status == "Progress_DownloadingFile" && e.Report->IsPaused; },
        10s));
    // The transfer starts, writes nothing and reports its pause; then nothing comes.
    size_t before = 0;
    // Waits for the reports to settle: the loop ends once the entry count is the same 300 ms
    // later, or after 30 rounds, about nine seconds.
    for (int i = 0; i < 30 && timeline.Entries().size() != before; ++i) {
        before = timeline.Entries().size();
        std::this_thread::sleep_for(300ms);
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(timeline.Entries().size(), before) << "nothing moves while paused";
    // A timeout here means that the run is still waiting, neither finished nor failed.
    EXPECT_EQ(run.wait_for(0ms), std::future_status::timeout);
    Service().TogglePause();
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(run.get());
    for (const auto& f : g.Files) EXPECT_TRUE(TestGame::IsCurrent(gameDir, f)) << f.Path;
}

TEST_F(EndToEndTest, ACancelledDownloadIsResumedByTheNextRun) {
    TestGame g = SmallGame(2);
    g.Files[0].Content = std::string(reinterpret_cast<const char*>(RandomBytes(3'000'000, 8).data()), 3'000'000);
    PublishToMirror(g);
    const std::string archive = ArchiveUrl(g, g.Files[0]);
    // At 2,000,000 bytes a second, about 3,000,000 bytes take some 1.5 seconds, which leaves time
    // to cancel partway.
    mirror->SetFault(archive, MirrorFault{.DripBytesPerSecond = 2'000'000});
    core::CancellationTokenSource cancel;
    auto run = std::async(std::launch::async, [&] { return Run(CheckType::QuickCheck, cancel.Token()); });
    ASSERT_TRUE(timeline.WaitFor(
        [](const Timeline::Entry& e) { return e.Report && e.Report->Status == "Progress_DownloadingFile" && e.Report->CurrentFileBytes > 0; },
        20s));
    cancel.Cancel();
    ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(run.get());
    EXPECT_EQ(timeline.RunThread().back(), "General Status_UpdateCancelled 0/100");
    // Drops the first two segments of the archive's address, as the rest is its path under tmp:
    // "a/b/c/d.x" becomes "c/d.x".
    const fs::path partial = gameDir / "tmp" / (archive.substr(archive.find('/', archive.find('/') + 1) + 1));
    ASSERT_TRUE(fs::exists(partial)) << partial;
    const auto kept = fs::file_size(partial);
    EXPECT_GT(kept, 0u);

    // Forgetting the earlier requests makes the count below cover the second run alone.
    mirror->ClearFaults();
    mirror->ClearRequests();
    timeline.Clear();
    EXPECT_TRUE(Run(CheckType::QuickCheck));
    const auto requests = mirror->RequestsFor(archive);
    ASSERT_EQ(requests.size(), 1u);
    // Offsets start at 0, so with 1,000 bytes kept the first missing byte is 1000 and the header
    // must read "bytes=1000-".
    EXPECT_EQ(requests[0].Range, "bytes=" + N(static_cast<int64_t>(kept)) + "-");
    for (const auto& f : g.Files) EXPECT_TRUE(TestGame::IsCurrent(gameDir, f)) << f.Path;
}

// The run is killed at some point; every file is then its old or its new content, the record
// of verified files reads, and the next run brings everything.
TEST_F(EndToEndTest, ARunKilledInTheMiddleLeavesNoTornFileAndTheNextRunConverges) {
    const TestGame g = TestGame::Standard(60, 4);
    PublishToMirror(g);
    // Slow enough that the kill lands among the downloads and unpacks.
    mirror->SetFault("*", MirrorFault{.DelayHeaders = 15ms});
    // When to kill: after so many archives, or as the largest file starts to unpack.
    struct KillPoint {
        const char* name;
        // Called for each line the child prints, with the number of archives counted so far; true
        // means kill now.
        std::function<bool(const std::string& line, int archives)> now;
    };
    const std::string large = g.Files[3].Path;
    const std::vector<KillPoint> points{
        {"after two archives", [](const std::string&, int archives) { return archives >= 2; }},
        {"unpacking a large file",
         [&](const std::string& line, int) { return line.rfind("report Progress_UnpackingFile|", 0) == 0 &&
                                                    line.find("|" + large + "|0") != std::string::npos; }},
        {"after thirty-five archives", [](const std::string&, int archives) { return archives >= 35; }},
    };
    for (const auto& point : points) {
        SCOPED_TRACE(point.name);
        // Each kill point gets its own game directory, so nothing carries over from the last
        // round. The mirror goes on serving the same published files.
        TempDir fresh;
        StartOver(fresh);
        UseMirror();
        // Remembers each file's bytes before the run, or nullopt if it was absent, to compare with
        // after the kill.
        std::map<size_t, std::optional<std::string>> before;
        for (size_t i = 0; i < g.Files.size(); ++i) {
            g.Install(gameDir, g.Files[i], StateBefore(g, i));
            const fs::path path = TestGame::PathIn(gameDir, g.Files[i]);
            before[i] = fs::exists(path) ? std::optional<std::string>(ReadText(path)) : std::nullopt;
        }
        {
            ChildProcess child({UPDATE_RUN_CHILD, "--mirror", mirror->BaseUrl(0), "--ca", TestMirror::CaFile().string(),
                                "--key", AccessKey, "--game", gameDir.string(), "--data", fresh.path().string()});
            // A line starting "report |3/" raises the count; one starting "report |0/" does not,
            // since no archive is done yet.
            int archives = 0;
            for (;;) {
                const auto line = child.ReadLine(30s);
                ASSERT_TRUE(line) << "the child ended before the kill";
                // A "result" line means that the run has finished. Killing it then would prove
                // nothing, so the test fails instead.
                ASSERT_NE(line->rfind("result", 0), 0u) << "the run ended before the kill";
                // "report |k/n|...": the General report after each archive.
                if (line->rfind("report |", 0) == 0 && line->rfind("report |0/", 0) != 0) ++archives;
                if (point.now(*line, archives)) break;
            }
            child.Kill();
        }
        for (size_t i = 0; i < g.Files.size(); ++i) {
            const fs::path path = TestGame::PathIn(gameDir, g.Files[i]);
            if (!fs::exists(path)) {
                // A file may be missing only if it was missing before; replacing one must not
                // leave a moment without it.
                EXPECT_FALSE(before[i].has_value()) << g.Files[i].Path << " vanished";
                continue;
            }
            const std::string now = ReadText(path);
            // Damaged files may still hold their damaged bytes; what must not appear is a third
            // content, such as a half-written file.
            EXPECT_TRUE(now == g.Files[i].Content || (before[i] && now == *before[i])) << g.Files[i].Path << " is torn";
        }
        // The record may not have been written yet when the kill comes, but if it is there it must
        // parse.
        if (fs::exists(gameDir / "pathlist.xml")) {
            pugi::xml_document document;
            EXPECT_TRUE(document.load_file((gameDir / "pathlist.xml").c_str())) << "pathlist.xml is torn";
        }

        EXPECT_TRUE(Run(CheckType::FullCheck));
        for (const auto& f : g.Files) EXPECT_TRUE(TestGame::IsCurrent(gameDir, f)) << f.Path;
        // Shows that the next run could use the record as it was, without throwing it away and
        // starting afresh.
        EXPECT_FALSE(Logged("Failed to parse pathlist.xml (corrupted), deleting and starting fresh"));
    }
}

}  // namespace
}  // namespace launcher::tests::update
