// Diffs made by the reference tool and diffs built by hand, each with its known outcome.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "HdiffTestTools.h"
#include "hdiff/hpatch_error.h"
#include "hdiff/hpatch_patcher.h"

namespace launcher::tests::hdiff {
namespace {

// `diff` and `pair` are file name stems: the test adds ".hdiff" to the first, and "-old.bin" or
// "-new.bin" to the second. Several diffs can share one pair. `expected` is the code the patcher
// must return.
struct FixtureCase {
    const char* diff;
    const char* pair;
    int expected;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case shows its diff name
// instead of the raw bytes of the struct.
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.diff; }

// The codes used here, 0, -3 and -7, each have a branch in the switch of the test. A row with a
// new code needs a new branch, or its error text and output file go unchecked.
const FixtureCase kFixtures[] = {
    {"small-raw", "small", 0},          {"small-lzma", "small", 0},
    {"swap-raw", "swap", 0},            {"swap-lzma", "swap", 0},
    {"same-raw", "same", 0},            {"same-lzma", "same", 0},
    {"emptyold-raw", "emptyold", 0},    {"emptyold-lzma", "emptyold", 0},
    {"emptynew-raw", "emptynew", 0},    {"emptynew-lzma", "emptynew", 0},
    {"rand-raw", "rand", 0},            {"rand-lzma", "rand", 0},
    {"ins-raw", "ins", 0},              {"ins-lzma", "ins", 0},
    {"ins-lzma4m", "ins", 0},           {"rec-raw", "rec", 0},
    {"rec-lzma", "rec", 0},             {"rec-lzma4m", "rec", 0},
    {"small-padded", "small", 0},       {"small-zerocover", "small", 0},
    {"small-gapnonzero", "small", 0},   {"small-unknowntype", "small", 0},
    {"small-lzmapart", "small", 0},     {"small-trailing", "small", -7},
    {"small-truncated", "small", -7},   {"small-rleshort", "small", -7},
    {"small-extranew", "small", -7},    {"small-oldpastend", "small", -7},
    {"small-typeless", "small", -7},    {"small-props4", "small", -7},
    {"small-sf20", "small", -3},
};

class HpatchFixture : public ::testing::TestWithParam<FixtureCase> {};

// The return code is checked first, and it selects which error text and which state of the new
// file must go with it.
TEST_P(HpatchFixture, GivesTheStatedResult) {
    const FixtureCase& c = GetParam();
    TempDir dir;
    const auto oldFile = FixtureDir() / (std::string(c.pair) + "-old.bin");
    const auto diff = FixtureDir() / (std::string(c.diff) + ".hdiff");
    const auto newFile = dir / "new.bin";
    ASSERT_EQ(Patch(oldFile, diff, newFile), c.expected) << hpatch_get_last_error();
    // Copied at once, so that later calls cannot alter the text being compared.
    const std::string text = hpatch_get_last_error();
    switch (c.expected) {
    case 0:
        EXPECT_EQ(text, "");
        EXPECT_EQ(ReadBytes(newFile), ReadBytes(FixtureDir() / (std::string(c.pair) + "-new.bin")));
        break;
    case -3:
        EXPECT_EQ(text, "Failed to read diff info - not a valid HDiffPatch file");
        EXPECT_FALSE(std::filesystem::exists(newFile));
        break;
    case -7:
        EXPECT_EQ(text, "Patch operation failed");
        EXPECT_TRUE(std::filesystem::exists(newFile)) << "the new file is left as written";
        break;
    }
    // This holds for the failing rows too, even the one that gives -3, because the function judges
    // a file by its length and not by its header.
    EXPECT_EQ(hpatch_is_diff_file(diff.c_str()), 1);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HpatchFixture, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores here, so
                             // "small-raw" becomes "small_raw". Names must still differ after the
                             // change.
                             std::string name = info.param.diff;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

// Each row spoils one argument and leaves the other two usable, so the code it gets belongs to
// that argument alone.
TEST(HpatchByFile, FailuresInTheirOrderWithTheirTexts) {
    TempDir dir;
    const auto smallOld = FixtureDir() / "small-old.bin";
    const auto smallDiff = FixtureDir() / "small-raw.hdiff";
    const auto newFile = dir / "new.bin";
    WriteText(dir / "garbage.hdiff", "HDIFF13&lzma");  // no terminator, no sizes
    // One byte more than the old size recorded in the diff is enough for -4.
    WriteText(dir / "longer-old.bin", ReadText(smallOld) + "x");

    struct Case {
        const char* oldPath;
        const char* diffPath;
        const char* newPath;
        int code;
        const char* text;
    };
    // These strings own the characters that the rows point to, so they must outlive `cases`.
    const std::string missing = (dir / "missing").string();
    const std::string garbage = (dir / "garbage.hdiff").string();
    const std::string longer = (dir / "longer-old.bin").string();
    const std::string folder = dir.path().string();
    // The folder "no" is never made, so the new file cannot be created in it.
    const std::string noFolder = (dir / "no" / "new.bin").string();
    const Case cases[] = {
        {nullptr, smallDiff.c_str(), newFile.c_str(), -1, "Failed to open old file"},
        {missing.c_str(), smallDiff.c_str(), newFile.c_str(), -1, "Failed to open old file"},
        {folder.c_str(), smallDiff.c_str(), newFile.c_str(), -1, "Failed to open old file"},
        {smallOld.c_str(), nullptr, newFile.c_str(), -2, "Failed to open diff file"},
        {smallOld.c_str(), missing.c_str(), newFile.c_str(), -2, "Failed to open diff file"},
        {smallOld.c_str(), garbage.c_str(), newFile.c_str(), -3,
         "Failed to read diff info - not a valid HDiffPatch file"},
        {longer.c_str(), smallDiff.c_str(), newFile.c_str(), -4, "Old file size mismatch"},
        {smallOld.c_str(), smallDiff.c_str(), nullptr, -5, "Failed to create new file"},
        {smallOld.c_str(), smallDiff.c_str(), noFolder.c_str(), -5, "Failed to create new file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hpatch_by_file(c.oldPath, c.diffPath, c.newPath), c.code);
        EXPECT_STREQ(hpatch_get_last_error(), c.text);
        EXPECT_FALSE(std::filesystem::exists(newFile));
    }
    // Wrong old length from the fixtures' own example.
    EXPECT_EQ(Patch(FixtureDir() / "swap-old.bin", smallDiff, newFile), -4);
    EXPECT_FALSE(std::filesystem::exists(newFile));

    // Success empties the text.
    EXPECT_EQ(Patch(smallOld, smallDiff, newFile), 0);
    // The call before the successful one failed with -4, so an empty text here shows that success
    // clears what was left.
    EXPECT_STREQ(hpatch_get_last_error(), "");
}

// With three null paths the old file is reported, which shows that it is checked first. A second
// thread must then see an empty text while this one keeps its own.
TEST(HpatchByFile, ErrorTextIsPerThread) {
    TempDir dir;
    ASSERT_EQ(hpatch_by_file(nullptr, nullptr, nullptr), -1);
    std::string other = "unset";
    // Joining before `other` is read keeps the two threads from racing on it.
    std::thread([&] { other = hpatch_get_last_error(); }).join();
    EXPECT_EQ(other, "");
    EXPECT_STREQ(hpatch_get_last_error(), "Failed to open old file");
}

TEST(HpatchErrorText, LongTextIsCutTo511Characters) {
    const std::string text(600, 'x');
    launcher::native::hdiff::set_error(text.c_str());
    EXPECT_EQ(std::strlen(hpatch_get_last_error()), 511u);
    // Leaves no text behind for a later test on the same thread.
    launcher::native::hdiff::clear_error();
}

// Sixteen bytes of plain text pass and fifteen do not. A missing file, a folder and a null path
// all give 0 rather than an error code.
TEST(HpatchIsDiffFile, LooksOnlyAtTheLength) {
    TempDir dir;
    WriteText(dir / "16.txt", "sixteen bytes ok");
    WriteText(dir / "15.txt", "fifteen bytes!!");
    EXPECT_EQ(hpatch_is_diff_file((dir / "16.txt").c_str()), 1);
    EXPECT_EQ(hpatch_is_diff_file((dir / "15.txt").c_str()), 0);
    EXPECT_EQ(hpatch_is_diff_file((dir / "missing").c_str()), 0);
    EXPECT_EQ(hpatch_is_diff_file(dir.path().c_str()), 0);
    EXPECT_EQ(hpatch_is_diff_file(nullptr), 0);
}

// The size is that of old plus 2 MiB, capped at 128 MiB. An old file of 126 MiB is the first to
// reach the cap, and one byte less gives 128 MiB - 1.
TEST(HpatchCache, SizeFollowsTheOldFile) {
    using launcher::native::hdiff::patch_cache_size;
    constexpr uint64_t MiB = 1048576;
    EXPECT_EQ(patch_cache_size(0), 2 * MiB);
    EXPECT_EQ(patch_cache_size(100 * MiB), 102 * MiB);
    EXPECT_EQ(patch_cache_size(126 * MiB - 1), 128 * MiB - 1);
    EXPECT_EQ(patch_cache_size(126 * MiB), 128 * MiB);
    EXPECT_EQ(patch_cache_size(5000 * MiB), 128 * MiB);
}

}  // namespace
}  // namespace launcher::tests::hdiff
