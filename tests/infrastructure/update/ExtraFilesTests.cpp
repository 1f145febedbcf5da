// The scan for files no patch list names, its report, and the deletion the page asks for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "UpdateTestFixture.h"

namespace launcher::tests::update {
namespace {

namespace fs = std::filesystem;
using infrastructure::parsers::PatchFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Sets just the name, because the scan tells known files from extra ones by name; the sizes and
// the other fields keep their defaults.
PatchFile Entry(const std::string& name) {
    PatchFile f;
    f.FileName = name;
    return f;
}

void Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    WriteText(path, "x");
}

// The folders to scan come from the first part of the entry names. Here system and System mean one
// folder and readme.txt has none, so neither "other" nor the top level is searched. Of the four
// files under system, a.dll and B.DAT are listed and Extra_Files.txt is passed over by its name
// despite the capitals, which leaves x.tmp.
TEST_F(UpdateTest, TheScanLooksIntoTheListedTopFoldersOnly) {
    Publish(SmallGame(1));
    ASSERT_TRUE(Service().LoadOptionsFileAsync());
    const std::vector<PatchFile> entries{Entry("system\\a.dll"), Entry("System\\b.dat"), Entry("readme.txt")};
    Touch(gameDir / "system" / "a.dll");
    Touch(gameDir / "system" / "B.DAT");            // known, other case
    Touch(gameDir / "system" / "old" / "x.tmp");
    Touch(gameDir / "system" / "old" / "Extra_Files.txt");
    Touch(gameDir / "other" / "y.tmp");             // a folder no entry names
    Touch(gameDir / "stray.txt");                   // top level

    EXPECT_THAT(Service().FindExtraFilesAsync(entries), ElementsAre("system\\old\\x.tmp"));
    // The report lands at the top of the game folder, which the scan does not search.
    EXPECT_TRUE(fs::exists(gameDir / "extra_files.txt"));
}

TEST_F(UpdateTest, SoftMaskedFilesAreNotExtraUnlessAHardMaskNamesThem) {
    struct Case {
        std::vector<std::string> hard;
        std::vector<std::string> found;
    };
    // The soft mask alone keeps user.ini out of the result; once a hard mask names the same file,
    // it is reported. The masks use a forward slash, the result a backslash.
    const std::vector<Case> cases{{{}, {}}, {{"system/user.ini"}, {"system\\user.ini"}}};
    for (const auto& c : cases) {
        TempDir fresh;
        StartOver(fresh);
        TestGame g = SmallGame(1);
        g.SoftCheckFiles = {"system/*.ini"};
        g.HardCheckFiles = c.hard;
        Publish(g);
        ASSERT_TRUE(Service().LoadOptionsFileAsync());
        Touch(gameDir / "system" / "user.ini");
        EXPECT_EQ(Service().FindExtraFilesAsync({Entry("system\\a.dll")}), c.found);
    }
}

TEST_F(UpdateTest, AScanWithoutFindingsKeepsTheEarlierReport) {
    Publish(SmallGame(1));
    ASSERT_TRUE(Service().LoadOptionsFileAsync());
    WriteText(gameDir / "extra_files.txt", "earlier report");
    // The one file in the scanned folder is a listed one, so there is nothing to report and the
    // older text must stay untouched.
    Touch(gameDir / "system" / "a.dll");
    EXPECT_THAT(Service().FindExtraFilesAsync({Entry("system\\a.dll")}), IsEmpty());
    EXPECT_EQ(ReadText(gameDir / "extra_files.txt"), "earlier report");
    EXPECT_TRUE(Logged("No extra files found"));
}

TEST_F(UpdateTest, TheScanNeedsTheOptionsFileAndFollowsNoFolderLink) {
    // The file is extra from the start, so the empty first result comes from the options not being
    // loaded; the same file is found once they are.
    Touch(gameDir / "system" / "x.tmp");
    EXPECT_THAT(Service().FindExtraFilesAsync({Entry("system\\a.dll")}), IsEmpty());
    EXPECT_TRUE(Logged("Skipping extra files scan: options file not loaded"));

    Publish(SmallGame(1));
    ASSERT_TRUE(Service().LoadOptionsFileAsync());
    TempDir outside;
    Touch(outside / "secret.txt");
    fs::create_directory_symlink(outside.path(), gameDir / "system" / "link");
    // A link back to the folder that holds it: a scan that entered folder links would go round in
    // it, and through the link above it would report secret.txt from outside the game folder.
    fs::create_directory_symlink(gameDir / "system", gameDir / "system" / "loop");
    fs::create_symlink(outside / "secret.txt", gameDir / "system" / "file-link");
    // The link to a file is the game folder's own entry; the links to folders are not entered.
    EXPECT_THAT(Service().FindExtraFilesAsync({Entry("system\\a.dll")}),
                ElementsAre("system\\file-link", "system\\x.tmp"));
}

TEST_F(UpdateTest, DeletingExtraFilesStaysInsideTheGameFolder) {
    TempDir outside;
    Touch(gameDir / "system" / "x.tmp");
    Touch(dir / "other" / "y.dll");
    Touch(outside / "target.txt");
    Touch(outside / "inner.dat");
    fs::create_directories(gameDir / "folder");
    fs::create_symlink(outside / "target.txt", gameDir / "link.txt");
    fs::create_directory_symlink(outside.path(), gameDir / "linked");

    // Seven requests, two deletions: x.tmp and link.txt, the link itself. The second and fourth
    // paths lead out of the game folder, missing.dat does not exist, "folder" is a directory, and
    // linked\inner.dat looks inside by its text but lies outside once the link is followed.
    const int32_t deleted = Service().DeleteExtraFilesAsync({"system\\x.tmp", "..\\other\\y.dll", "missing.dat",
                                                             (dir / "other" / "y.dll").string(), "folder",
                                                             "linked\\inner.dat", "link.txt"});
    EXPECT_EQ(deleted, 2);
    EXPECT_FALSE(fs::exists(gameDir / "system" / "x.tmp"));
    EXPECT_TRUE(fs::exists(dir / "other" / "y.dll"));
    EXPECT_TRUE(fs::is_directory(gameDir / "folder"));
    EXPECT_TRUE(fs::exists(outside / "inner.dat"));
    // The link goes, what it points to stays.
    EXPECT_FALSE(fs::is_symlink(gameDir / "link.txt"));
    EXPECT_TRUE(fs::exists(outside / "target.txt"));
    // The three paths that lead outside get no such message, yet the total in the closing message
    // still counts them.
    EXPECT_EQ(LoggedMessages("File not found, skipping: {File}"),
              (std::vector<std::string>{"File not found, skipping: missing.dat", "File not found, skipping: folder"}));
    EXPECT_EQ(LoggedMessages("Deleted {Deleted} out of {Total} files"),
              std::vector<std::string>{"Deleted 2 out of 7 files"});
}

// The unpacked sizes add up to 1,000,000 and the larger archive adds 234,567. A tenth on top of
// these 1,234,567 bytes gives 1,358,023.7, and the fraction is dropped. The smaller archive adds
// nothing to the need.
TEST_F(UpdateTest, TheDiskNeedsTheUnpackedFilesAndTheLargestArchiveAndATenth) {
    std::vector<PatchFile> files(2);
    files[0].ArchiveSize = 234'567;
    files[0].Size = 600'000;
    files[1].ArchiveSize = 1'000;
    files[1].Size = 400'000;
    struct Case {
        int64_t free;
        bool enough;
    };
    // The exact amount is enough and raises no question; one byte less raises it, and the answer
    // false makes the check fail.
    for (const Case c : {Case{1'358'023, true}, Case{1'358'022, false}}) {
        SCOPED_TRACE(c.free);
        timeline.Clear();
        freeSpace = c.free;
        onDiskQuestion = [](const auto& e) { e->UserResponse().SetResult(false); };
        EXPECT_EQ(Service().CheckDiskSpaceAsync(files), c.enough);
        if (c.enough) {
            EXPECT_TRUE(timeline.Entries().empty());
        } else {
            EXPECT_THAT(timeline.RunThread(),
                        ElementsAre("event InsufficientDiskSpace required=1358023 available=1358022 missing=1 drive=/games/"));
        }
    }
    EXPECT_EQ(LoggedMessages("Insufficient disk space - Required: {Required:N0} bytes, Available: {Available:N0} bytes, "
                             "Missing: {Missing:N0} bytes"),
              std::vector<std::string>{
                  "Insufficient disk space - Required: 1,358,023 bytes, Available: 1,358,022 bytes, Missing: 1 bytes"});
}

TEST_F(UpdateTest, RetryMeasuresAgainAndAQueryFailureLetsTheRunGoOn) {
    std::vector<PatchFile> files(1);
    files[0].Size = 1000;
    freeSpace = 10;
    onDiskQuestion = [this](const auto& e) {
        {
            // The new value must be in place before the answer is set, because the answer sends
            // the check back to measure the drive.
            std::lock_guard lock(driveLock);
            freeSpace = 1 << 20;
        }
        e->UserResponse().SetResult(true);
    };
    EXPECT_TRUE(Service().CheckDiskSpaceAsync(files));
    // One question is enough: the first measurement, 10 bytes, is below the 1,000 the file unpacks
    // to, and the second, 1,048,576, covers the need.
    EXPECT_EQ(timeline.RunThread().size(), 1u);
    EXPECT_TRUE(Logged("User chose to retry disk space check"));

    // A drive that cannot be measured does not stop an update: the check logs the error and
    // returns true.
    driveFails = true;
    EXPECT_TRUE(Service().CheckDiskSpaceAsync(files));
    EXPECT_TRUE(Logged("Error checking disk space"));
}

}  // namespace
}  // namespace launcher::tests::update
