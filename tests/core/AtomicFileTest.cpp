/*
 * Checks that AtomicFile replaces a file either completely or not at all. Each test works in its
 * own temporary folder and looks at three things after a call: the content of the target, its
 * permission bits, and whether a temporary file was left beside it. Failures are provoked in two
 * ways, by a write limit set through a testing hook and by a folder standing where the file should
 * go. The hook is static state, so the fixture clears it after every test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "launcher/core/AtomicFile.h"
#include "launcher/core/Errors.h"
#include "support/TempDir.h"

namespace launcher::core {
namespace {

namespace fs = std::filesystem;
using launcher::tests::ReadText;
using launcher::tests::TempDir;
using launcher::tests::WriteText;

// Drops the file type bits and keeps the permissions together with the set-id and sticky bits, so
// the result compares directly with an octal mode such as 0600.
mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// Only the target itself is left in the folder: no temp file survives.
void ExpectOnlyFile(const TempDir& dir, const fs::path& file) {
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path(), file) << "left behind: " << entry.path();
}

class AtomicFileTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT or an exception ends a test early, so a write limit cannot leak
    // into the next test.
    void TearDown() override { AtomicFile::SetWriteFailureForTesting(std::nullopt); }
    TempDir _dir;
};

TEST_F(AtomicFileTest, CreatesAndReplaces) {
    const fs::path file = _dir / "settings.json";
    AtomicFile::WriteAllText(file, "{\"a\":1}\n");
    EXPECT_EQ(ReadText(file), "{\"a\":1}\n");
    AtomicFile::WriteAllText(file, "");
    EXPECT_EQ(ReadText(file), "");
    // This is 3145735 bytes. The odd 7 makes sure the size is no multiple of a usual buffer size,
    // so a short last piece has to be written too.
    const std::string big(3 * 1024 * 1024 + 7, 'x');
    AtomicFile::WriteAllBytes(file, big);
    EXPECT_EQ(ReadText(file), big);
    ExpectOnlyFile(_dir, file);
}

TEST_F(AtomicFileTest, FailedWriteKeepsOldContentAndRemovesTempFile) {
    const fs::path file = _dir / "accounts.dat";
    WriteText(file, "old content");
    // A limit of 0 fails before anything is written, and 5 fails with part of the new content
    // already out. In both cases the old file must be untouched.
    for (size_t failAfter : {size_t{0}, size_t{5}}) {
        AtomicFile::SetWriteFailureForTesting(failAfter, ENOSPC);
        try {
            AtomicFile::WriteAllText(file, "new content that is longer");
            FAIL() << "no exception";
        } catch (const IoError& e) {
            EXPECT_EQ(e.Errno(), ENOSPC);
            // The error has to name the file the caller asked for, which a message naming only a
            // temporary file might not do.
            EXPECT_NE(std::string(e.what()).find("accounts.dat"), std::string::npos) << e.what();
        }
        EXPECT_EQ(ReadText(file), "old content");
        ExpectOnlyFile(_dir, file);
    }
    // Content that fits within the limit goes through.
    AtomicFile::SetWriteFailureForTesting(100);
    // Three bytes stay under the limit of 100, so the hook alone does not make a write fail.
    AtomicFile::WriteAllText(file, "new");
    EXPECT_EQ(ReadText(file), "new");
}

TEST_F(AtomicFileTest, FailedRenameLeavesTargetAndNoTempFile) {
    // A folder in the target's place cannot be replaced by a file, even as root.
    const fs::path target = _dir / "occupied";
    fs::create_directory(target);
    WriteText(target / "inside", "kept");
    EXPECT_THROW(AtomicFile::WriteAllText(target, "data"), IoError);
    EXPECT_EQ(ReadText(target / "inside"), "kept");
    ExpectOnlyFile(_dir, target);

    // A missing parent folder is an error; it is not created on the way.
    EXPECT_THROW(AtomicFile::WriteAllText(_dir / "missing" / "file", "data"), IoError);
}

TEST_F(AtomicFileTest, ModeIsGivenKeptOrDefault) {
    const fs::path secret = _dir / "credentials";
    AtomicFile::WriteAllText(secret, "a", 0600);
    EXPECT_EQ(ModeOf(secret), 0600u);
    AtomicFile::WriteAllText(secret, "b");  // the replaced file's mode is kept
    EXPECT_EQ(ModeOf(secret), 0600u);

    const fs::path script = _dir / "run.sh";
    WriteText(script, "#!/bin/sh\n");
    // Sets a mode that differs from the usual default, so keeping it can be told from creating the
    // file anew.
    fs::permissions(script, static_cast<fs::perms>(0750));
    AtomicFile::WriteAllText(script, "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(ModeOf(script), 0750u);

    const fs::path fresh = _dir / "fresh";
    // The mask belongs to the whole process, so it is set for this one call and put back before
    // the check. A new file asks for 0666, and without the bits of 022 that leaves 0644.
    const mode_t old = ::umask(022);
    AtomicFile::WriteAllText(fresh, "x");
    ::umask(old);
    EXPECT_EQ(ModeOf(fresh), 0644u);
}

TEST_F(AtomicFileTest, ReplaceWithPutsAFinishedFileInPlace) {
    const fs::path target = _dir / "game.dat";
    WriteText(target, "old");
    fs::create_directory(_dir / "scratch");
    const fs::path source = _dir / "scratch" / "game.dat.unpacked";
    WriteText(source, "new");
    AtomicFile::ReplaceWith(target, source);
    EXPECT_EQ(ReadText(target), "new");
    // The source is moved and not copied: it must be gone afterwards, which is why the test writes
    // it again below.
    EXPECT_FALSE(fs::exists(source));

    // A folder in the way: the source stays for another attempt.
    fs::create_directory(_dir / "folder");
    WriteText(_dir / "folder" / "inside", "kept");
    WriteText(source, "newer");
    EXPECT_THROW(AtomicFile::ReplaceWith(_dir / "folder", source), IoError);
    EXPECT_EQ(ReadText(source), "newer");
    EXPECT_THROW(AtomicFile::ReplaceWith(target, _dir / "missing"), IoError);
    // A missing source must be noticed without harming the existing target.
    EXPECT_EQ(ReadText(target), "new");
}

TEST_F(AtomicFileTest, ReplaceWithCopiesAcrossFileSystems) {
    struct stat here {}, shm {};
    // Different device numbers mean different file systems, where rename fails with EXDEV and the
    // content has to be copied. Without such a pair of folders the test proves nothing, so it is
    // skipped.
    if (::stat(_dir.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";
    // The process id keeps test runs at the same time from using one file in this shared folder.
    const fs::path source = fs::path("/dev/shm") / ("atomic-file-test-" + std::to_string(::getpid()));
    WriteText(source, "from elsewhere");
    fs::permissions(source, static_cast<fs::perms>(0640));
    const fs::path target = _dir / "copied";
    AtomicFile::ReplaceWith(target, source);
    EXPECT_EQ(ReadText(target), "from elsewhere");
    // A copy does not carry the mode along by itself as a rename does, so it is checked here.
    EXPECT_EQ(ModeOf(target), 0640u);
    EXPECT_FALSE(fs::exists(source));
    ExpectOnlyFile(_dir, target);
}

}  // namespace
}  // namespace launcher::core
