// Our codecs against the reference command-line tools, in both directions.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "NativeTestTools.h"
#include "launcher_native.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using launcher::tests::Quote;
using launcher::tests::RandomBytes;
using launcher::tests::ReadBytes;
using launcher::tests::RunShell;
using launcher::tests::TempDir;
using launcher::tests::WriteBytes;
using Bytes = std::vector<unsigned char>;

namespace {

// Inputs that exercise literals, long matches and the 256 KiB chunking of the decoder.
std::vector<std::pair<std::string, Bytes>> Samples() {
    std::string text;
    while (text.size() < 1500000) text += "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
    // The text holds thousands of repeats for long matches, and the zeros are one chunk of 262144
    // bytes plus 100. There is no empty sample, since LZMA decompression refuses the size 0; the
    // zstd and hash tests add one themselves.
    return {
        {"one byte", Bytes{'A'}},
        {"random", RandomBytes(200000, 21)},
        {"text", Bytes(text.begin(), text.end())},
        {"zeros", Bytes(262244, 0)},
    };
}

// The encoder is foreign and the decoder ours: a mistake that our own encoder and decoder shared
// would pass a round trip but not this test.
TEST(NativeInteropTest, LzmaFilesOfTheReferenceEncoderDecompress) {
    REQUIRE_TOOL(lzmaAlone, "lzma_alone");
    TempDir dir;
    for (const auto& [name, data] : Samples()) {
        SCOPED_TRACE(name);
        WriteBytes(dir / "plain", data);
        ASSERT_TRUE(RunShell(lzmaAlone + " e " + Quote(dir / "plain") + " " + Quote(dir / "ref.lzma") +
                        " >/dev/null 2>&1"));
        ASSERT_EQ(lzma_decompress_file((dir / "ref.lzma").c_str(), (dir / "out").c_str(), nullptr), 0)
            << lzma_get_last_error();
        EXPECT_TRUE(ReadBytes(dir / "out") == data);
    }
}

// Files whose dictionary is far smaller than their content: the decoder's window fills,
// continues at its start and still resolves matches that reach back across that point.
TEST(NativeInteropTest, ReferenceFilesWithSmallDictionariesDecode) {
    REQUIRE_TOOL(lzmaAlone, "lzma_alone");
    TempDir dir;
    struct Case { const char* options; size_t period; };
    // The number after -d is a power of two: windows of 4096, 65536 and 1048576 bytes. Each period
    // is shorter than its window, so the previous copy of the block stays in reach, while the data
    // is larger than each window and makes it wrap.
    const Case cases[] = {
        {"-d12", 3000},                    // the smallest window the format allows
        {"-d16", 40000},                   // 64 KiB window, matches 40,000 bytes back
        {"-d20 -lc0 -lp2 -pb0", 300000},   // 1 MiB window, other literal and position bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // Random bytes hardly compress, so only repeats of the block can bring the file under a
        // quarter of the data. For the period 3000, 934 copies make 2802000 bytes and the limit is
        // 700500.
        const Bytes block = RandomBytes(c.period, 25);
        Bytes data;
        while (data.size() < 2800000) data.insert(data.end(), block.begin(), block.end());
        WriteBytes(dir / "plain", data);
        ASSERT_TRUE(RunShell(lzmaAlone + " e " + c.options + " " + Quote(dir / "plain") + " " +
                             Quote(dir / "ref.lzma") + " >/dev/null 2>&1"));
        // Repeats within the window must have been found, or the window was never used.
        ASSERT_LT(fs::file_size(dir / "ref.lzma"), data.size() / 4);
        ASSERT_EQ(lzma_decompress_file((dir / "ref.lzma").c_str(), (dir / "out").c_str(), nullptr), 0)
            << lzma_get_last_error();
        EXPECT_TRUE(ReadBytes(dir / "out") == data);
    }
}

// Each file goes through two decoders, so a header or stream that just one of them tolerates fails
// the test.
TEST(NativeInteropTest, OurLzmaFilesDecompressWithTheReferenceDecoders) {
    REQUIRE_TOOL(xz, "xz");
    REQUIRE_TOOL(lzmaAlone, "lzma_alone");
    TempDir dir;
    for (const auto& [name, data] : Samples()) {
        SCOPED_TRACE(name);
        WriteBytes(dir / "plain", data);
        ASSERT_EQ(lzma_compress_file((dir / "plain").c_str(), (dir / "ours.lzma").c_str(), data.size(), 5,
                                     nullptr), 0)
            << lzma_get_last_error();
        ASSERT_TRUE(RunShell(xz + " --format=lzma -d -c " + Quote(dir / "ours.lzma") + " > " + Quote(dir / "xz.out")));
        EXPECT_TRUE(ReadBytes(dir / "xz.out") == data);
        ASSERT_TRUE(RunShell(lzmaAlone + " d " + Quote(dir / "ours.lzma") + " " + Quote(dir / "la.out") +
                        " >/dev/null 2>&1"));
        EXPECT_TRUE(ReadBytes(dir / "la.out") == data);
    }
}

// In this format xz stores all ones as the size, the sign for an unknown one. The size query
// answers with -2 and changes `size` from 1 to 0; the decompressor takes the low 32 bits as the
// number 4294967295 and refuses it.
TEST(NativeInteropTest, StreamWithUnknownSizeIsRefused) {
    REQUIRE_TOOL(xz, "xz");
    TempDir dir;
    WriteBytes(dir / "plain", RandomBytes(5000, 22));
    ASSERT_TRUE(RunShell(xz + " --format=lzma -z -c " + Quote(dir / "plain") + " > " + Quote(dir / "xz.lzma")));
    EXPECT_EQ(lzma_decompress_file((dir / "xz.lzma").c_str(), (dir / "out").c_str(), nullptr), -1);
    EXPECT_EQ(std::string(lzma_get_last_error()), "Invalid uncompressed size in header: 4294967295");
    EXPECT_FALSE(fs::exists(dir / "out"));
    const Bytes file = ReadBytes(dir / "xz.lzma");
    size_t size = 1;
    EXPECT_EQ(lzma_get_uncompressed_size(file.data(), file.size(), &size), -2);
    EXPECT_EQ(size, 0u);
}

TEST(NativeInteropTest, EndMarkerBeforeTheSizeIsIncomplete) {
    // xz ends its stream with a marker; with a size patched in it decodes, with a larger
    // size the marker comes too early.
    REQUIRE_TOOL(xz, "xz");
    TempDir dir;
    const Bytes data = RandomBytes(5000, 23);
    WriteBytes(dir / "plain", data);
    ASSERT_TRUE(RunShell(xz + " --format=lzma -z -c " + Quote(dir / "plain") + " > " + Quote(dir / "xz.lzma")));
    Bytes file = ReadBytes(dir / "xz.lzma");
    // The pass with 0 goes first and leaves a decoded `out`. The last check of the second pass
    // therefore also shows that a failing call removes an older file at the destination.
    for (size_t extra : {size_t{0}, size_t{10}}) {
        SCOPED_TRACE(extra);
        const uint64_t size = data.size() + extra;
        // Fills the little-endian size field at bytes 5 to 12: 5000 is 0x1388 and is stored as 88
        // 13, 5010 is 0x1392 and is stored as 92 13.
        for (int i = 0; i < 8; ++i) file[5 + i] = static_cast<unsigned char>(size >> (8 * i));
        WriteBytes(dir / "sized.lzma", file);
        const int32_t rc = lzma_decompress_file((dir / "sized.lzma").c_str(), (dir / "out").c_str(), nullptr);
        if (extra == 0) {
            ASSERT_EQ(rc, 0) << lzma_get_last_error();
            EXPECT_TRUE(ReadBytes(dir / "out") == data);
        } else {
            EXPECT_EQ(rc, -1);
            // The stream ends in good order at its marker, hence this text and not the one for
            // input that runs out.
            EXPECT_EQ(std::string(lzma_get_last_error()), "Incomplete decompression: got 5000 bytes, expected 5010");
            EXPECT_FALSE(fs::exists(dir / "out"));
        }
    }
}

TEST(NativeInteropTest, ZstdBothWays) {
    REQUIRE_TOOL(zstd, "zstd");
    TempDir dir;
    auto samples = Samples();
    // An empty file must survive both directions with zstd, unlike with the LZMA functions.
    samples.emplace_back("empty", Bytes{});
    for (const auto& [name, data] : samples) {
        SCOPED_TRACE(name);
        WriteBytes(dir / "plain", data);
        // The file names are reused for each sample, so -f is needed to let the tool write over
        // the previous output.
        ASSERT_TRUE(RunShell(zstd + " -q -f -19 " + Quote(dir / "plain") + " -o " + Quote(dir / "ref.zst")));
        ASSERT_EQ(zstd_decompress_file((dir / "ref.zst").c_str(), (dir / "out").c_str()), 0)
            << zstd_get_last_error();
        EXPECT_TRUE(ReadBytes(dir / "out") == data);

        ASSERT_EQ(zstd_compress_file((dir / "plain").c_str(), (dir / "ours.zst").c_str(), 3), 0)
            << zstd_get_last_error();
        ASSERT_TRUE(RunShell(zstd + " -q -d -f " + Quote(dir / "ours.zst") + " -o " + Quote(dir / "ref.out")));
        EXPECT_TRUE(ReadBytes(dir / "ref.out") == data);
    }
}

TEST(NativeInteropTest, Xxhash32MatchesXxhsum) {
    REQUIRE_TOOL(xxhsum, "xxhsum");
    TempDir dir;
    auto samples = Samples();
    samples.emplace_back("empty", Bytes{});
    // XXH32 works in stripes of 16 bytes. 3 MiB is a multiple of 16, so the 5 extra bytes are left
    // as a tail of one 4-byte word and one single byte.
    samples.emplace_back("3 MiB", RandomBytes(3 * 1024 * 1024 + 5, 24));
    for (const auto& [name, data] : samples) {
        SCOPED_TRACE(name);
        WriteBytes(dir / "f", data);
        FILE* p = popen((xxhsum + " -H0 " + Quote(dir / "f")).c_str(), "r");
        ASSERT_NE(p, nullptr);
        char line[512] = {};
        // The result is kept and checked only after pclose, so the pipe is closed even when
        // nothing was read. pclose waits for the tool and returns its exit status.
        const bool got = std::fgets(line, sizeof line, p) != nullptr;
        ASSERT_EQ(pclose(p), 0);
        ASSERT_TRUE(got);
        uint32_t hash = 0;
        ASSERT_EQ(xxhash32_file((dir / "f").c_str(), &hash), 0);
        char expected[16];
        // With -H0 the line starts with the 32-bit hash as eight lower-case hex digits. Leading
        // zeros count: 0xAB12CD has to become 00ab12cd to match.
        std::snprintf(expected, sizeof expected, "%08x", hash);
        EXPECT_EQ(std::string(line).substr(0, 8), expected) << line;
    }
}

}  // namespace
