/*
 * Builds files, folders, links and a FIFO in a temporary folder and checks what RegularFile reads,
 * what it refuses, and with which errno. Reading is tested both piece by piece through an open
 * file and in one call through ReadAllBytes. The refusals run through RefusalErrno, which turns a
 * thrown IoError into its errno, so one table can hold refused and accepted paths side by side.
 * The rules passed with a call decide whether links are followed, how large a file may be and
 * whose it must be.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/ini/RegularFile.h"
#include "support/TempDir.h"

namespace launcher::infrastructure::ini {
namespace {

namespace fs = std::filesystem;
using launcher::tests::TempDir;
using launcher::tests::WriteText;

// The failure of a read that must fail: its errno, or -1 when it did not fail.
int RefusalErrno(const fs::path& path, const RegularFile::Rules& rules) {
    // Only IoError becomes a number; an exception of another type passes through and fails the
    // calling test.
    try {
        (void)RegularFile::ReadAllBytes(path, rules);
    } catch (const core::IoError& e) {
        return e.Errno();
    }
    return -1;
}

TEST(RegularFileTest, ReadsInPiecesWhatTheFileHolds) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 5000; ++i) text += std::to_string(i) + ",";
    WriteText(dir / "f", text);
    RegularFile file = RegularFile::Open(dir / "f");
    EXPECT_EQ(file.Size(), text.size());
    std::string read;
    // Seven does not divide the 23890 bytes of the text, so the last piece holds 6 bytes and the
    // loop must use the returned count.
    char piece[7];
    while (const std::size_t count = file.Read(piece)) read.append(piece, count);
    EXPECT_EQ(read, text);
    EXPECT_EQ(RegularFile::ReadAllBytes(dir / "f"), text);
    EXPECT_THROW(RegularFile::Open(dir / "missing"), core::FileNotFoundError);
}

TEST(RegularFileTest, WhatIsNoRegularFileOrBreaksARuleIsRefusedAtOnce) {
    TempDir dir;
    WriteText(dir / "target", "outside");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "target", dir / "link");
    fs::create_directory_symlink(dir / "folder", dir / "folder-link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    WriteText(dir / "sixteen", std::string(16, 'x'));

    RegularFile::Rules noLink;
    noLink.FollowLink = false;
    RegularFile::Rules sixteen;
    sixteen.MaxBytes = 16;
    // The bound is inclusive: the 16-byte file passes with MaxBytes 16 and is refused with 15.
    RegularFile::Rules fifteen;
    fifteen.MaxBytes = 15;
    struct Case { const char* name; fs::path path; RegularFile::Rules rules; int error; };
    const Case cases[] = {
        {"FIFO (no writer: would block)", dir / "fifo", {}, EINVAL},
        {"device", "/dev/zero", {}, EINVAL},
        {"folder", dir / "folder", {}, EISDIR},
        {"link, not followed", dir / "link", noLink, ELOOP},
        {"link to a folder, not followed", dir / "folder-link", noLink, ELOOP},
        {"above the bound", dir / "sixteen", fifteen, EFBIG},
        {"link followed", dir / "link", {}, -1},
        {"at the bound", dir / "sixteen", sixteen, -1},
    };
    const auto start = std::chrono::steady_clock::now();
    for (const auto& c : cases) EXPECT_EQ(RefusalErrno(c.path, c.rules), c.error) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(RegularFile::ReadAllBytes(dir / "link"), "outside");
}

TEST(RegularFileTest, AnotherUsersFileIsRefusedWhenTheRulesAskForTheUsersOwn) {
    TempDir dir;
    fs::path foreign = "/etc/passwd";  // root's: another user's unless the tests run as root
    if (::geteuid() == 0) {
        foreign = dir / "foreign";
        WriteText(foreign, "not ours");
        // Root owns /etc/passwd, so a run as root has to give a file of its own away to get a
        // foreign one.
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    }
    WriteText(dir / "own", "ours");
    const RegularFile::Rules own = RegularFile::OwnStoreFile();
    EXPECT_EQ(RefusalErrno(foreign, own), EPERM);
    EXPECT_EQ(RegularFile::ReadAllBytes(dir / "own", own), "ours");
    // Without the ownership rule the same file can be read, so the EPERM above comes from the rule
    // and not from the file's permissions.
    EXPECT_NO_THROW(RegularFile::ReadAllBytes(foreign));
}

}  // namespace
}  // namespace launcher::infrastructure::ini
