/*
 * Runs the LZMA, Zstandard and HDiffPatch wrappers directly, below the providers, on real files in
 * a temporary folder made per test. The LZMA and Zstandard file calls answer with a status, zero
 * for success, and the text of a failure is fetched by a second call on the same thread, so the
 * order is fail, then read. The HDiffPatch wrapper answers with a plain true or false instead.
 * LZMA archives to decode are first made through LzmaProvider, so a fault there also shows up
 * here.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CompressionTestTools.h"
#include "launcher/infrastructure/compression/HDiffPatchNative.h"
#include "launcher/infrastructure/compression/LzmaNative.h"
#include "launcher/infrastructure/compression/LzmaProvider.h"
#include "launcher/infrastructure/compression/ZstdNative.h"

namespace {

namespace fs = std::filesystem;
using namespace launcher::infrastructure::compression;
using namespace launcher::tests::compression;
using launcher::tests::ReadBytes;
using launcher::tests::TempDir;
using launcher::tests::WriteBytes;

// (Built without operator+ on a literal, which trips a false GCC 12 warning in release builds.)
std::string Name(char prefix, int index) {
    std::string name(1, prefix);
    name += std::to_string(index);
    return name;
}

// Each call must reach its own callback, also when more calls overlap than there are
// trampolines and when the codec calls back from a thread of its own.
TEST(LzmaNativeTest, ConcurrentCallsReachTheirOwnCallbacks) {
    TempDir dir;
    // The sizes come out as 1000, 1037 and 1074 bytes, so each compressor further down has a total
    // of its own.
    for (int i = 0; i < 3; ++i) WriteBytes(dir / Name('s', i), SampleBytes(1000 + 37 * i, i));
    LzmaProvider().CompressAsync((dir / Name('s', 0)).string(), (dir / "archive").string());

    // The decoder reports on the calling thread, so a report that lands on another call's
    // callback shows up as a foreign thread.
    constexpr int Calls = 48;
    std::atomic<int> crossed{0};
    std::atomic<int> failures{0};
    // Plain ints are enough: each decoding call counts in its own slot, and the slots are read
    // only after the joins.
    std::vector<int> reports(Calls, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < Calls; ++i) {
        threads.emplace_back([&, i] {
            const auto owner = std::this_thread::get_id();
            // The index and the owner are copied because the loop variable has moved on by the
            // time the thread runs.
            const LzmaProgressCallback callback = [&, i, owner](std::size_t, std::size_t) {
                if (std::this_thread::get_id() != owner) ++crossed;
                ++reports[i];
                // Hold the trampoline a little so that the calls really overlap.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            };
            if (LzmaNative::lzma_decompress_file((dir / "archive").string(), (dir / Name('d', i)).string(),
                                                 callback) != 0)
                ++failures;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(crossed, 0);
    // So small a file is reported at its start and at its end, which makes two. A report that was
    // lost or went astray changes some call's count.
    for (int i = 0; i < Calls; ++i) EXPECT_EQ(reports[i], 2) << i;

    // Compression reports from whichever thread the encoder reads on.
    std::vector<std::thread> compressors;
    std::atomic<int> compressCrossed{0};
    for (int i = 0; i < 3; ++i) {
        compressors.emplace_back([&, i] {
            const fs::path source = dir / Name('s', i);
            const std::size_t expected = fs::file_size(source);
            std::size_t last = 0;
            const LzmaProgressCallback callback = [&](std::size_t done, std::size_t total) {
                // The thread proves nothing here, so the total is the telltale: a callback waiting
                // for 1037 that is told 1000 belongs to another call.
                if (total != expected) ++compressCrossed;
                last = done;
            };
            EXPECT_EQ(LzmaNative::lzma_compress_file(source.string(), (dir / Name('c', i)).string(),
                                                     expected, 5, callback),
                      0);
            EXPECT_EQ(last, expected);
        });
    }
    for (auto& t : compressors) t.join();
    EXPECT_EQ(compressCrossed, 0);
}

TEST(LzmaNativeTest, CallbackFailuresStayOutOfTheCodec) {
    TempDir dir;
    const auto original = SampleBytes(5000, 1);
    WriteBytes(dir / "s", original);
    LzmaProvider().CompressAsync((dir / "s").string(), (dir / "a").string());
    int calls = 0;
    // Throws on every report, so the exception has to be swallowed between the callback and the
    // codec for decoding to go on.
    const LzmaProgressCallback throwing = [&](std::size_t, std::size_t) {
        ++calls;
        throw std::runtime_error("boom");
    };
    EXPECT_EQ(LzmaNative::lzma_decompress_file((dir / "a").string(), (dir / "d").string(), throwing), 0);
    // Two or more calls show that reporting continues after the first throw.
    EXPECT_GE(calls, 2);
    EXPECT_EQ(ReadBytes(dir / "d"), original);
}

// A path with an embedded NUL must not quietly name its shorter prefix.
TEST(LzmaNativeTest, EmbeddedNulNeverNamesAnotherFile) {
    TempDir dir;
    WriteBytes(dir / "s", SampleBytes(100, 2));
    LzmaProvider().CompressAsync((dir / "s").string(), (dir / "a").string());
    std::string archive = (dir / "a").string();
    archive.push_back('\0');
    archive += "b";
    // Cut at the NUL, this path would name the valid archive "a" and decoding would succeed; a
    // non-zero status shows that it was not shortened.
    EXPECT_NE(LzmaNative::lzma_decompress_file(archive, (dir / "d").string(), {}), 0);
    EXPECT_FALSE(fs::exists(dir / "d"));
    // The same check for an output path: cut short, it would create "d".
    std::string dest = (dir / "d").string() + std::string(1, '\0') + "x";
    EXPECT_NE(ZstdNative::zstd_compress_file((dir / "s").string(), dest, 3), 0);
    EXPECT_FALSE(fs::exists(dir / "d"));
}

TEST(LzmaNativeTest, ErrorTextIsPerThreadAndCopied) {
    TempDir dir;
    ASSERT_NE(LzmaNative::lzma_decompress_file((dir / "missing").string(), (dir / "d").string(), {}), 0);
    const std::string first = LzmaNative::lzma_get_last_error();
    EXPECT_FALSE(first.empty());
    // Reading the text does not clear it, so a second read gives the same answer.
    EXPECT_EQ(LzmaNative::lzma_get_last_error(), first);

    // Starts as a non-empty marker, so that an empty result can only come from the assignment in
    // the thread.
    std::string other = "unset";
    std::thread([&] { other = LzmaNative::lzma_get_last_error(); }).join();
    EXPECT_EQ(other, "");
}

TEST(ZstdNativeTest, HashFailureTextAndClearedOutput) {
    TempDir dir;
    // Starts non-zero, so the zero after the failure proves that the wrapper cleared it.
    std::uint32_t hash = 0xDEADBEEF;
    EXPECT_NE(ZstdNative::xxhash32_file((dir / "missing").string(), hash), 0);
    EXPECT_EQ(hash, 0u);
    EXPECT_EQ(ZstdNative::zstd_get_last_error(), "Cannot open file");

    // XXH32 of "abc" with seed 0.
    WriteBytes(dir / "abc", {'a', 'b', 'c'});
    ASSERT_EQ(ZstdNative::xxhash32_file((dir / "abc").string(), hash), 0);
    EXPECT_EQ(hash, 0x32D153FFu);
    EXPECT_EQ(ZstdNative::xxhash32_buffer("abc", 3), 0x32D153FFu);
}

TEST(HDiffPatchNativeTest, ChecksInputsBeforePatching) {
    TempDir dir;
    HDiffPatchNative wrapper;
    EXPECT_TRUE(wrapper.IsDiffFileValid(Fixture("small-lzma.hdiff").string()));
    EXPECT_FALSE(wrapper.IsDiffFileValid((dir / "missing").string()));
    EXPECT_FALSE(wrapper.IsDiffFileValid(dir.path().string()));
    WriteBytes(dir / "short", std::vector<unsigned char>(15, 0));
    EXPECT_FALSE(wrapper.IsDiffFileValid((dir / "short").string()));

    // The patch is good and only the old file is missing. No "new" folder afterwards means that
    // the inputs are checked before the output's folder is created.
    EXPECT_FALSE(wrapper.ApplyPatchAsync((dir / "missing").string(), Fixture("small-lzma.hdiff").string(),
                                         (dir / "new" / "f").string()));
    EXPECT_FALSE(fs::exists(dir / "new"));
    // The folder "new" still does not exist, so success also requires the wrapper to create it.
    EXPECT_TRUE(wrapper.ApplyPatchAsync(Fixture("small-old.bin").string(), Fixture("small-lzma.hdiff").string(),
                                        (dir / "new" / "f").string()));
    EXPECT_EQ(ReadBytes(dir / "new" / "f"), ReadBytes(Fixture("small-new.bin")));
}

}  // namespace
