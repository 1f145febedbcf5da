/*
 * Checks that a folder and a path below it that does not exist yet report the same file system and
 * some free space.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/utils/DriveInfo.h"
#include "support/TempDir.h"

namespace launcher::infrastructure::utils {
namespace {

namespace fs = std::filesystem;

TEST(DriveInfoTest, AFolderAndItsMissingChildrenShareTheirFileSystem) {
    tests::TempDir dir;
    const DriveInfo drive = DriveInfo::Of(dir.path());
    EXPECT_GT(drive.AvailableFreeSpace, 0);
    ASSERT_FALSE(drive.Name.empty());
    EXPECT_EQ(drive.Name.back(), '/');
    // Name must be a prefix of the canonical path; the added slash lets the folder itself match
    // when it is a mount point, since Name ends in one.
    const std::string real = fs::canonical(dir.path()).string() + "/";
    EXPECT_EQ(real.rfind(drive.Name, 0), 0u) << drive.Name << " is no parent of " << real;

    // A game folder not made yet is measured where it will be.
    const DriveInfo later = DriveInfo::Of(dir / "not" / "there" / "yet");
    EXPECT_EQ(later.Name, drive.Name);
    EXPECT_GT(later.AvailableFreeSpace, 0);

    EXPECT_EQ(DriveInfo::Of("/").Name, "/");
}

}  // namespace
}  // namespace launcher::infrastructure::utils
