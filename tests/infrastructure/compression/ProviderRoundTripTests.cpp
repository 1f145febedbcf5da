// Every CompressionType through the registry, with archives made by this project's own
// compressors and by the reference command-line tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "CompressionTestTools.h"
#include "launcher/infrastructure/compression/CompressionProviderFactory.h"
#include "launcher/infrastructure/compression/LzmaProvider.h"
#include "launcher/infrastructure/compression/ZstdNative.h"

namespace {

namespace fs = std::filesystem;
using namespace launcher::infrastructure::compression;
using namespace launcher::tests::compression;
using launcher::tests::ReadBytes;
using launcher::tests::TempDir;
using launcher::tests::WriteBytes;

// Who packs the archive. This is kept apart from the CompressionType because Zstd and ZstdArchive
// are both fed from the same two makers.
enum class Maker { OwnLzma, LzmaAloneTool, OwnZstd, ZstdTool };

// One row of the table. The name becomes the end of the test's name, so it must be unique and made
// of letters, digits or underscores.
struct RoundTripCase {
    const char* name;
    CompressionType type;
    Maker maker;
    std::size_t size;
};

// Makes the archive; false with a reason when a reference tool is missing.
bool MakeArchive(Maker maker, const fs::path& source, const fs::path& archive, std::string& skip) {
    // False alone is ambiguous: it means a missing tool when the skip text is set and a real
    // failure when it is empty. Callers must look at the text first.
    switch (maker) {
        case Maker::OwnLzma:
            LzmaProvider().CompressAsync(source.string(), archive.string());
            return true;
        case Maker::OwnZstd:
            return ZstdNative::zstd_compress_file(source.string(), archive.string(), 3) == 0;
        case Maker::LzmaAloneTool: {
            const std::string tool = FindTool("lzma_alone");
            // The comma expression stores the reason and then returns false.
            if (tool.empty()) return skip = "lzma_alone is not installed", false;
            return RunTool({tool, "e", source.string(), archive.string()});
        }
        case Maker::ZstdTool: {
            const std::string tool = FindTool("zstd");
            if (tool.empty()) return skip = "zstd is not installed", false;
            // The -f option lets the tool overwrite an existing archive without asking, and -q
            // keeps it from printing progress.
            return RunTool({tool, "-q", "-f", "-o", archive.string(), source.string()});
        }
    }
    return false;
}

// Adds no state; it only ties the test body to the table of cases.
class ProviderRoundTripTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(ProviderRoundTripTest, UnpacksToTheOriginalBytes) {
    const RoundTripCase& c = GetParam();
    TempDir dir;
    const auto original = SampleBytes(c.size, 7);
    WriteBytes(dir / "source.bin", original);

    std::string skip;
    const bool made = MakeArchive(c.maker, dir / "source.bin", dir / "archive", skip);
    // Must come before the assertion, or a machine without the reference tools would fail instead
    // of skipping.
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_TRUE(made);

    CompressionProviderFactory factory;
    const auto provider = factory.GetProvider(c.type);
    ASSERT_NE(provider, nullptr);
    RecordingProgress progress;
    // Neither "out" nor "deeper" exists, so the provider has to create both levels.
    const fs::path destination = dir / "out" / "deeper" / "file.bin";
    provider->DecompressAsync((dir / "archive").string(), destination.string(), &progress);

    EXPECT_EQ(ReadBytes(destination), original);
    const auto reports = progress.Values();
    ASSERT_FALSE(reports.empty());
    // Progress counts unpacked bytes, so the last report equals the original's size and not the
    // archive's.
    EXPECT_EQ(reports.back(), static_cast<std::int64_t>(c.size));
    if (c.type == CompressionType::Lzma) {
        // LZMA also reports the start, as zero; the Zstandard types report just once, when done,
        // which is why they get a count check instead.
        EXPECT_EQ(reports.front(), 0);
    } else {
        EXPECT_EQ(reports.size(), 1u);
    }
}

// Both Zstandard types meet an archive from the library and one from the tool, and LZMA adds a
// single byte as its smallest case. The last argument turns the name into the suffix, as in
// EveryType/ProviderRoundTripTest.UnpacksToTheOriginalBytes/LzmaOwn.
INSTANTIATE_TEST_SUITE_P(
    EveryType, ProviderRoundTripTest,
    testing::Values(RoundTripCase{"LzmaOwn", CompressionType::Lzma, Maker::OwnLzma, 300'000},
                    RoundTripCase{"LzmaTool", CompressionType::Lzma, Maker::LzmaAloneTool, 300'000},
                    RoundTripCase{"LzmaOneByte", CompressionType::Lzma, Maker::OwnLzma, 1},
                    RoundTripCase{"ZstdOwn", CompressionType::Zstd, Maker::OwnZstd, 300'000},
                    RoundTripCase{"ZstdTool", CompressionType::Zstd, Maker::ZstdTool, 300'000},
                    RoundTripCase{"ZstdArchiveOwn", CompressionType::ZstdArchive, Maker::OwnZstd, 70'000},
                    RoundTripCase{"ZstdArchiveTool", CompressionType::ZstdArchive, Maker::ZstdTool, 70'000}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

// Delta patches are reached through the ZstdDiff type, though this patch is the LZMA fixture: the
// type selects the patching provider, not the compression inside the patch.
TEST(ProviderPatchTest, DeltaPatchThroughTheRegistry) {
    TempDir dir;
    CompressionProviderFactory factory;
    const auto provider = factory.GetProvider(CompressionType::ZstdDiff);
    ASSERT_NE(provider, nullptr);
    RecordingProgress progress;
    const fs::path newFile = dir / "game" / "data" / "small.bin";
    provider->ApplyPatchAsync(Fixture("small-old.bin").string(), Fixture("small-lzma.hdiff").string(),
                              newFile.string(), &progress);

    const auto expected = ReadBytes(Fixture("small-new.bin"));
    EXPECT_EQ(ReadBytes(newFile), expected);
    // Exactly one report is expected, holding the size of the finished new file.
    EXPECT_EQ(progress.Values(), std::vector<std::int64_t>{static_cast<std::int64_t>(expected.size())});
}

// The sink sees the codec's bytes done (start, every 10 MiB, end), never its total.
TEST(LzmaProviderProgressTest, ReportsBytesDoneAndSurvivesAFailingSink) {
    TempDir dir;
    // This is 22,020,196 bytes: past 10 MiB twice, at 10,485,760 and 20,971,520, but short of the
    // third mark at 31,457,280.
    const std::size_t size = 21 * 1024 * 1024 + 100;
    // One repeated byte keeps the archive tiny in spite of the size.
    WriteBytes(dir / "source.bin", std::vector<unsigned char>(size, 0x5A));
    LzmaProvider provider;
    RecordingProgress compressProgress;
    provider.CompressAsync((dir / "source.bin").string(), (dir / "packed" / "a.lzma").string(), 5,
                           &compressProgress);
    // For compression only the order and the final value are fixed; the steps in between are not.
    const auto compressReports = compressProgress.Values();
    ASSERT_FALSE(compressReports.empty());
    EXPECT_EQ(compressReports.back(), static_cast<std::int64_t>(size));
    EXPECT_TRUE(std::is_sorted(compressReports.begin(), compressReports.end()));

    RecordingProgress progress;
    provider.DecompressAsync((dir / "packed" / "a.lzma").string(), (dir / "a.bin").string(), &progress);
    // Decompression is held to exact values: the start, both 10 MiB marks and the end.
    EXPECT_EQ(progress.Values(),
              (std::vector<std::int64_t>{0, 10'485'760, 20'971'520, static_cast<std::int64_t>(size)}));

    ThrowingProgress throwing;
    provider.DecompressAsync((dir / "packed" / "a.lzma").string(), (dir / "b.bin").string(), &throwing);
    // The same four reports as above, so the sink is still called after it has thrown, and the
    // file still comes out whole.
    EXPECT_EQ(throwing.calls, 4);
    EXPECT_EQ(fs::file_size(dir / "b.bin"), size);
}

}  // namespace
