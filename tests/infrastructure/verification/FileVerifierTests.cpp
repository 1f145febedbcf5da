/*
 * Tests hashing files with XXH32 and comparing the result with an expected value, one file at a
 * time or many together. A mismatch is an ordinary false, while a missing file, a cancelled token
 * or a bad argument throws. The batch call keys its results by path, so a repeated path gives one
 * entry.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/core/CancellationTokenSource.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/verification/FileVerifier.h"
#include "support/TempDir.h"

namespace launcher::infrastructure::verification {
namespace {

namespace fs = std::filesystem;
using tests::TempDir;
using tests::WriteText;

// XXH32 (seed 0) as xxhsum -H0 prints it.
constexpr uint32_t HashOfAbc = 0x32D153FF;

class FileVerifierTest : public ::testing::Test {
protected:
    TempDir dir;
    FileVerifier verifier;
};

TEST_F(FileVerifierTest, HashesAndVerifiesWholeFiles) {
    WriteText(dir / "abc", "abc");
    WriteText(dir / "empty", "");
    // The only four bytes whose hash is 0: such a file never verifies, not even against 0.
    WriteText(dir / "zero", std::string("\x27\x11\x4b\x23", 4));
    struct Case {
        const char* file;
        uint32_t expected;
        bool valid;
    };
    // Flipping the lowest bit of the right hash must already fail, and an empty file has a hash of
    // its own to match.
    const Case cases[] = {
        {"abc", HashOfAbc, true},
        {"abc", HashOfAbc ^ 1, false},
        {"empty", 0x02CC5D05, true},
        {"zero", 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verifier.VerifyFileAsync((dir / c.file).string(), c.expected), c.valid) << c.file;
    // Computing the hash still works for this file; the refusal of 0 belongs to verifying.
    EXPECT_EQ(verifier.CalculateChecksumAsync((dir / "zero").string()), 0u);
}

TEST_F(FileVerifierTest, MissingFilesFoldersAndCancellationFail) {
    const std::string missing = (dir / "missing.dat").string();
    try {
        verifier.CalculateChecksumAsync(missing);
        FAIL() << "no failure";
    } catch (const core::FileNotFoundError& error) {
        EXPECT_EQ(std::string(error.what()), "File not found: " + missing);
    }
    // A folder exists on disk but cannot be hashed as a file, so it gets the same error as a
    // missing one.
    EXPECT_THROW(verifier.CalculateChecksumAsync(dir.path().string()), core::FileNotFoundError);

    WriteText(dir / "abc", "abc");
    core::CancellationTokenSource cancelled;
    cancelled.Cancel();
    EXPECT_THROW(verifier.CalculateChecksumAsync((dir / "abc").string(), cancelled.Token()), core::OperationCanceled);
}

TEST_F(FileVerifierTest, ManyFilesAtOnceGiveOneResultPerPath) {
    std::vector<std::pair<std::string, uint32_t>> files;
    for (int i = 0; i < 20; ++i) {
        WriteText(dir / std::to_string(i), "abc");
        files.emplace_back((dir / std::to_string(i)).string(), i % 2 == 0 ? HashOfAbc : 7);
    }
    files.emplace_back(files[0].first, HashOfAbc);  // the same path twice
    // 21 entries go in and 20 results come out; even numbers were given the right hash and odd
    // ones 7.
    const auto results = verifier.VerifyFilesAsync(files, 3);
    ASSERT_EQ(results.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(results.at((dir / std::to_string(i)).string()), i % 2 == 0) << i;

    files.emplace_back((dir / "missing").string(), 1);
    EXPECT_THROW(verifier.VerifyFilesAsync(files, 3), core::FileNotFoundError);
    // The list still holds the missing path, so this error shows that the 0 is refused first.
    EXPECT_THROW(verifier.VerifyFilesAsync(files, 0), core::ArgumentOutOfRangeError);
}

}  // namespace
}  // namespace launcher::infrastructure::verification
