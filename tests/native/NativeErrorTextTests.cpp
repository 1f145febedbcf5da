/*
 * Checks the error texts that the native functions leave behind, and the file helpers. The LZMA
 * and zstd modules each keep one text per thread; a failure replaces it and a success leaves it,
 * so a caller has to go by the return code and read the text only after a failure. Other tests
 * call the helpers directly: cutting long texts to a buffer, and opening, closing and removing
 * files.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "launcher_native.h"
#include "native_file.h"
#include "support/TempDir.h"

namespace {

using launcher::tests::TempDir;
using launcher::tests::WriteBytes;

TEST(NativeErrorTextTest, TextsArePerThreadAndPerModule) {
    EXPECT_EQ(lzma_decompress_file(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(zstd_decompress_file(nullptr, "x"), -1);
    // "unset" differs from the empty text that a new thread should see, so a pass shows that the
    // calls in the thread replaced it.
    std::string otherLzma = "unset", otherZstd = "unset", otherAfter;
    // join comes before the checks, so the strings written by the other thread can be read without
    // a lock.
    std::thread([&] {
        otherLzma = lzma_get_last_error();
        otherZstd = zstd_get_last_error();
        // A failure here must not reach the first thread's buffers.
        lzma_get_uncompressed_size(reinterpret_cast<const uint8_t*>("x"), 1, nullptr);
        otherAfter = lzma_get_last_error();
    }).join();
    EXPECT_EQ(otherLzma, "");
    EXPECT_EQ(otherZstd, "");
    EXPECT_EQ(otherAfter, "Invalid parameters");
    EXPECT_EQ(std::string(lzma_get_last_error()), "Invalid parameters");
    EXPECT_EQ(std::string(zstd_get_last_error()), "Invalid file paths");
    // The same pointer twice, the text unchanged by reading.
    EXPECT_EQ(lzma_get_last_error(), lzma_get_last_error());
}

TEST(NativeErrorTextTest, SuccessKeepsTheLastFailure) {
    TempDir dir;
    WriteBytes(dir / "plain", {1, 2, 3, 4});
    EXPECT_EQ(lzma_compress_file((dir / "nothing").c_str(), (dir / "x").c_str(), 1, 5, nullptr), -1);
    ASSERT_EQ(lzma_compress_file((dir / "plain").c_str(), (dir / "p").c_str(), 4, 5, nullptr), 0);
    EXPECT_EQ(std::string(lzma_get_last_error()), "Cannot open source file");

    uint32_t hash = 0;
    // A hashing failure is reported through the zstd text. The successful hash and zstd calls that
    // follow must leave it there.
    EXPECT_EQ(xxhash32_file((dir / "nothing").c_str(), &hash), -2);
    ASSERT_EQ(xxhash32_file((dir / "plain").c_str(), &hash), 0);
    ASSERT_EQ(zstd_compress_file((dir / "plain").c_str(), (dir / "z").c_str(), 3), 0);
    EXPECT_EQ(std::string(zstd_get_last_error()), "Cannot open file");
}

TEST(NativeErrorTextTest, LongTextsAreCutAndTerminated) {
    const std::string longText(600, 'e');
    for (size_t capacity : {size_t{512}, size_t{256}}) {
        // The eight extra '#' are a guard zone. With capacity 512 the 601 characters are cut to
        // 511 and the zero byte takes index 511, so index 512 must still be '#'.
        std::string buffer(capacity + 8, '#');
        native_format_error(buffer.data(), capacity, "%s!", longText.c_str());
        EXPECT_EQ(std::string(buffer.c_str()), std::string(capacity - 1, 'e'));
        EXPECT_EQ(buffer[capacity], '#');  // nothing written past the capacity
        native_copy_error(buffer.data(), capacity, longText.c_str());
        EXPECT_EQ(std::string(buffer.c_str()), std::string(capacity - 1, 'e'));
        // Null is accepted and gives an empty text in place of the run of 'e' from the call
        // before.
        native_copy_error(buffer.data(), capacity, nullptr);
        EXPECT_EQ(std::string(buffer.c_str()), "");
    }
}

TEST(NativeFileTest, OpensOnlyRegularFilesForReading) {
    TempDir dir;
    WriteBytes(dir / "f", {1});
    std::filesystem::create_directory(dir / "d");
    // Opening a FIFO normally waits for the other end, so a plain fopen would hang the test in
    // either mode.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(open_file_utf8(nullptr, "rb"), nullptr);
    EXPECT_EQ(open_file_utf8((dir / "f").c_str(), nullptr), nullptr);
    EXPECT_EQ(open_file_utf8((dir / "d").c_str(), "rb"), nullptr);
    EXPECT_EQ(open_file_utf8((dir / "fifo").c_str(), "rb"), nullptr);  // and does not block
    EXPECT_EQ(open_file_utf8((dir / "fifo").c_str(), "wb"), nullptr);  // no reader: no wait
    EXPECT_EQ(open_file_utf8("/dev/zero", "rb"), nullptr);
    FILE* f = open_file_utf8((dir / "f").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fgetc(f), 1);
    std::fclose(f);

    // A non-ASCII name given as UTF-8 bytes has to work for opening and for removing alike.
    const std::string utf8 = (dir / "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.bin").string();
    FILE* w = open_file_utf8(utf8.c_str(), "wb");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(native_close_output(w), 0);
    EXPECT_EQ(remove_file_utf8(utf8.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(utf8));
    EXPECT_EQ(remove_file_utf8(nullptr), -1);
    // On Linux the C function remove would delete an empty folder; this one has to refuse it.
    EXPECT_EQ(remove_file_utf8((dir / "d").c_str()), -1);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "d"));
}

}  // namespace
