/*
 * Tests the file-level LZMA functions of the native library: round trips, the 13-byte header, bad
 * input, path and write failures, and progress calls. The fixture packs plain bytes and reads the
 * file back, so a test can alter single header or stream bytes before it decodes them again.
 * Return code and last error text are checked together where it matters, because many different
 * failures share the code -1. After a failed decode the tests expect no destination file. Progress
 * calls go into one global list, which a test clears before the run it measures.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "launcher_native.h"
#include "NativeTestTools.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using launcher::tests::MappedBytes;
using launcher::tests::RandomBytes;
using launcher::tests::ReadBytes;
using launcher::tests::TempDir;
using launcher::tests::WriteBytes;
using Bytes = std::vector<unsigned char>;

namespace {

// Global because the callback is a plain function that gets two numbers and no context pointer.
// Entries stay until a test clears the list, so it has to be cleared before each measured run.
std::vector<std::pair<size_t, size_t>> g_progress;
void record_progress(size_t done, size_t total) { g_progress.emplace_back(done, total); }

// `size` ends up in the header as the uncompressed size and need not match the source: one test
// below passes 1234 and 9000 for a source of 5000 bytes.
int32_t Compress(const fs::path& src, const fs::path& dst, size_t size,
                 lzma_progress_callback cb = nullptr) {
    return lzma_compress_file(src.c_str(), dst.c_str(), size, 5, cb);
}

int32_t Decompress(const fs::path& src, const fs::path& dst, lzma_progress_callback cb = nullptr) {
    return lzma_decompress_file(src.c_str(), dst.c_str(), cb);
}

// Copies the text into a string at once, so a later failing call cannot change what a test
// compares.
std::string LastError() { return lzma_get_last_error(); }

// The text, where a '*' stands for "<n> bytes" (the count of bytes that a cut stream still
// yields depends on the encoder's output).
void ExpectText(const std::string& pattern) {
    const std::string text = LastError();
    const size_t star = pattern.find('*');
    if (star == std::string::npos) {
        EXPECT_EQ(text, pattern);
        return;
    }
    // With "(got *, expected 9000)" the head ends after "got " and the tail starts at ",
    // expected". The text must begin and end with them; what lies between is checked on its own.
    const std::string head = pattern.substr(0, star), tail = pattern.substr(star + 1);
    // Head and tail may not overlap. This has to end the function, as the unsigned subtractions
    // below would wrap on a shorter text.
    ASSERT_GE(text.size(), head.size() + tail.size()) << text;
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    const std::string middle = text.substr(head.size(), text.size() - head.size() - tail.size());
    // For "4980 bytes" the size is 10, the last six characters are " bytes" and the first
    // non-digit is at index 4 = 10 - 6. A size above 6 demands at least one digit.
    EXPECT_TRUE(middle.size() > 6 && middle.substr(middle.size() - 6) == " bytes" &&
                middle.find_first_not_of("0123456789") == middle.size() - 6)
        << text;
}

// Writes the lowest byte first over bytes that must already exist; nothing is appended. 0x80000001
// with width 8 gives 01 00 00 80 and four zero bytes.
void PutLe(Bytes& b, size_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) b[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// GoogleTest builds a new fixture object for each test, so each gets its own `dir`. Packed uses
// the names plain and packed, Unpack uses in.lzma and out, so the two can be nested without one
// writing over the other's files.
class LzmaAloneTest : public ::testing::Test {
protected:
    // Compresses `data` with our encoder and returns the file's bytes.
    Bytes Packed(const Bytes& data) {
        WriteBytes(dir / "plain", data);
        // EXPECT and not ASSERT, since a fatal assertion compiles only in a function that returns
        // void.
        EXPECT_EQ(Compress(dir / "plain", dir / "packed", data.size()), 0) << LastError();
        return ReadBytes(dir / "packed");
    }
    // Writes `file`, decompresses it and returns the code; `out` gets the bytes when present.
    int32_t Unpack(const Bytes& file, Bytes* out = nullptr) {
        WriteBytes(dir / "in.lzma", file);
        // The output of an earlier call in the same test would otherwise pass for a result of this
        // one, in the copy to `out` and in the checks that no destination is left.
        fs::remove(dir / "out");
        const int32_t rc = Decompress(dir / "in.lzma", dir / "out");
        if (out != nullptr && fs::exists(dir / "out")) *out = ReadBytes(dir / "out");
        return rc;
    }
    TempDir dir;
};

TEST_F(LzmaAloneTest, HeaderOfThousandByteSource) {
    const Bytes packed = Packed(RandomBytes(1000, 7));
    // One properties byte, a 4-byte dictionary size and an 8-byte uncompressed size, both
    // little-endian. 0x5D is 93 = (2 * 5 + 0) * 9 + 3, that is pb 2, lp 0 and lc 3; 00 00 00 02 is
    // 32 MiB; E8 03 is 0x03E8 = 1000.
    const Bytes expected{0x5D, 0x00, 0x00, 0x00, 0x02, 0xE8, 0x03, 0, 0, 0, 0, 0, 0};
    ASSERT_GE(packed.size(), 13u);
    EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 13), expected);
}

TEST_F(LzmaAloneTest, RoundTripsTable) {
    // The zero runs end in a long match that the 256 KiB output chunks cut: the decoder then
    // holds pending bytes after the last input byte was consumed.
    struct Case { const char* name; Bytes data; };
    std::string text;
    while (text.size() < 2 * 1024 * 1024) text += "The quick brown fox jumps over the lazy dog. ";
    // One chunk is 262144 bytes, so the first three zero runs end 1, 6 and 100 bytes into the
    // second chunk; 524388 is two chunks plus 100 and 10485860 is forty plus 100. An LZMA match
    // can be 273 bytes long, enough to reach across a chunk's end by each of these amounts.
    const std::vector<Case> cases = {
        {"one byte", Bytes{42}},
        {"random 1000", RandomBytes(1000, 1)},
        {"random 300000", RandomBytes(300000, 2)},
        {"text 2 MiB", Bytes(text.begin(), text.end())},
        {"zeros 262145", Bytes(262145, 0)},
        {"zeros 262150", Bytes(262150, 0)},
        {"zeros 262244", Bytes(262244, 0)},
        {"zeros 524388", Bytes(524388, 0)},
        {"zeros 10485860", Bytes(10485860, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        ASSERT_EQ(Unpack(Packed(c.data), &out), 0) << LastError();
        EXPECT_TRUE(out == c.data);
    }
}

// Packing nothing succeeds and stores the size 0. The size query accepts that as an answer, which
// is why `size` starts at 99, while decompression treats 0 as an error.
TEST_F(LzmaAloneTest, EmptySourceGivesSizeZeroHeaderThatDecompressRefuses) {
    const Bytes packed = Packed({});
    ASSERT_GE(packed.size(), 13u);
    EXPECT_EQ(Bytes(packed.begin() + 5, packed.begin() + 13), Bytes(8, 0));
    size_t size = 99;
    EXPECT_EQ(lzma_get_uncompressed_size(packed.data(), packed.size(), &size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(Unpack(packed), -1);
    EXPECT_EQ(LastError(), "Invalid uncompressed size in header: 0");
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// Compression returns 0 both times. With 1234 it takes the first 1234 of 5000 bytes; with 9000 it
// runs out of source and still stores 9000, so the mismatch shows only when the file is decoded.
TEST_F(LzmaAloneTest, SizeArgumentSmallerStopsEarlyLargerFails) {
    const Bytes data = RandomBytes(5000, 3);
    WriteBytes(dir / "plain", data);
    ASSERT_EQ(Compress(dir / "plain", dir / "small", 1234), 0);
    ASSERT_EQ(Decompress(dir / "small", dir / "out"), 0) << LastError();
    EXPECT_TRUE(ReadBytes(dir / "out") == Bytes(data.begin(), data.begin() + 1234));

    ASSERT_EQ(Compress(dir / "plain", dir / "large", 9000), 0);
    // The decode of `small` left a file here. It has to go, so that the last check speaks for the
    // failing call.
    fs::remove(dir / "out");
    EXPECT_EQ(Decompress(dir / "large", dir / "out"), -1);
    ExpectText("Unexpected end of compressed data (got *, expected 9000)");
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// The size query looks at all 64 bits, the decompressor at the low 32, so one field can give two
// results. 0x100000000 is over the limit for the query but 0 for the decompressor; all ones is an
// unknown size for the query (-2) but 4294967295 for the decompressor.
TEST_F(LzmaAloneTest, SizeFieldBoundaries) {
    const Bytes base = Packed(RandomBytes(100, 4));
    struct Case { uint64_t field; int32_t sizeRc; size_t stored; std::string sizeText;
                  std::string decompressText; };
    const std::vector<Case> cases = {
        // 2 GiB is accepted: the short stream then runs out long before.
        {0x80000000ull, 0, 0x80000000u, "",
         "Unexpected end of compressed data (got *, expected 2147483648)"},
        {0x80000001ull, -3, 0x80000001u, "Uncompressed size too large: 2147483649 bytes",
         "Uncompressed size too large: 2147483649 bytes"},
        {~0ull, -2, 0, "", "Invalid uncompressed size in header: 4294967295"},
        {0x0000000100000000ull, -3, 12345, "Uncompressed size exceeds platform limit",
         "Invalid uncompressed size in header: 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        Bytes file = base;
        PutLe(file, 5, c.field, 8);
        // This start value survives only where the query fails without touching the result, as for
        // 0x100000000. For 0x80000001 it returns -3 and stores the size all the same.
        size_t size = 12345;
        // A known text first, so that a call that writes none leaves it visible.
        lzma_get_uncompressed_size(nullptr, 0, nullptr);
        EXPECT_EQ(lzma_get_uncompressed_size(file.data(), file.size(), &size), c.sizeRc);
        EXPECT_EQ(size, c.stored);
        // An empty sizeText stands for a call that sets no text, which holds for success and for
        // the code -2: the text from the priming call must then remain.
        EXPECT_EQ(LastError(), c.sizeText.empty() ? "Invalid parameters" : c.sizeText);
        EXPECT_EQ(Unpack(file), -1);
        ExpectText(c.decompressText);
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

TEST_F(LzmaAloneTest, UpperSizeBytesAreIgnoredByTheDecompressor) {
    const Bytes data = RandomBytes(777, 5);
    Bytes file = Packed(data);
    // The size field covers bytes 5 to 12, so 9 and 12 lie in its upper half. The full field now
    // reads 777 + 2^32 + 0x7F * 2^56, yet 777 bytes must come out.
    file[9] = 0x01;
    file[12] = 0x7F;
    Bytes out;
    ASSERT_EQ(Unpack(file, &out), 0) << LastError();
    EXPECT_TRUE(out == data);
}

TEST_F(LzmaAloneTest, CutShortFailsAndLeavesNoDestination) {
    const Bytes data = RandomBytes(400000, 6);
    Bytes file = Packed(data);
    // Random bytes hardly shrink, so the cut takes away about 200000 bytes of stream. The header
    // is untouched and still promises 400000, the number that the text has to name.
    file.resize(file.size() / 2);
    EXPECT_EQ(Unpack(file), -1);
    ExpectText("Unexpected end of compressed data (got *, expected 400000)");
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(LzmaAloneTest, BytesAfterTheStreamAreIgnored) {
    const Bytes data = RandomBytes(3000, 8);
    Bytes file = Packed(data);
    const Bytes junk = RandomBytes(5000, 9);
    // Decoding ends when the size in the header is reached, so the 5000 appended bytes must
    // neither fail the call nor add to the 3000 bytes of output.
    file.insert(file.end(), junk.begin(), junk.end());
    Bytes out;
    ASSERT_EQ(Unpack(file, &out), 0) << LastError();
    EXPECT_TRUE(out == data);
}

TEST_F(LzmaAloneTest, HugeDictionaryClaimDecodesWithinTheOutputSize) {
    const Bytes data = RandomBytes(20000, 10);
    Bytes file = Packed(data);
    PutLe(file, 1, 0xFFFFFFFFu, 4);  // a 4 GiB dictionary for a 20 kB file
    WriteBytes(dir / "in.lzma", file);
    // Decoded in a child whose address space cannot grow by 1 GiB: taking the dictionary the
    // header names would fail there (or abort under the sanitizer), taking what the output
    // needs does not.
    const size_t mapped = MappedBytes();
    // 0 means that the value could not be read; the limit below would then have no relation to
    // what is already mapped.
    ASSERT_GT(mapped, 0u);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit skips destructors and exit handlers, so the child neither tears down its copy of the
    // fixture nor runs the test program's shutdown. 100 says that the limit could not be set, 101
    // that decoding failed. The limit applies to the child alone.
    if (child == 0) {
        const rlimit limit{mapped + (size_t{1} << 30), mapped + (size_t{1} << 30)};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(100);
        _exit(Decompress(dir / "in.lzma", dir / "out") == 0 ? 0 : 101);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the decoder died, signal " << WTERMSIG(status);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(ReadBytes(dir / "out") == data);
}

TEST_F(LzmaAloneTest, CorruptStreamIsADecodeError) {
    Bytes file = Packed(Bytes(100000, 'a'));
    // Overwrites the stream and leaves the 13-byte header. Byte 13 becomes 0xFF - 13 = 0xF2, but
    // an LZMA stream has to begin with 0, so the decoder reports a data error. That comes back as
    // the LZMA library's own code 1, not as the -1 of input that runs out.
    for (size_t i = 13; i < file.size(); ++i) file[i] = static_cast<unsigned char>(0xFF - i);
    EXPECT_EQ(Unpack(file), 1);
    EXPECT_EQ(LastError(), "LZMA decode error: Data error (code: 1)");
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(LzmaAloneTest, HeaderFailures) {
    struct Case { const char* name; Bytes file; std::string text; };
    Bytes props = Packed(RandomBytes(50, 11));
    // A properties byte is (pb * 5 + lp) * 9 + lc, with pb and lp up to 4 and lc up to 8. The
    // largest is 24 * 9 + 8 = 224, so 225 is the first invalid one.
    props[0] = 225;
    const std::vector<Case> cases = {
        {"12 bytes", Bytes(12, 0x5D), "File too small to be valid LZMA (size: 12, required: 13)"},
        {"empty", Bytes{}, "File too small to be valid LZMA (size: 0, required: 13)"},
        {"properties 225", props, "Invalid LZMA properties byte: 225"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Unpack(c.file), -1);
        EXPECT_EQ(LastError(), c.text);
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
    size_t size = 0;
    EXPECT_EQ(lzma_get_uncompressed_size(props.data(), props.size(), &size), -1);
    EXPECT_EQ(LastError(), "Invalid LZMA properties byte: 225");
    // The bad properties byte is still there, but 12 bytes are reported as too few: the length is
    // checked first. In the call after this one the null result pointer likewise wins over the
    // properties byte.
    EXPECT_EQ(lzma_get_uncompressed_size(props.data(), 12, &size), -1);
    EXPECT_EQ(LastError(), "Source data too small (size: 12, required: 13)");
    EXPECT_EQ(lzma_get_uncompressed_size(props.data(), 13, nullptr), -1);
    EXPECT_EQ(LastError(), "Invalid parameters");
}

TEST_F(LzmaAloneTest, PathFailures) {
    WriteBytes(dir / "plain", RandomBytes(100, 12));
    ASSERT_EQ(Compress(dir / "plain", dir / "packed", 100), 0);
    fs::create_directory(dir / "folder");
    const fs::path noFolder = dir / "missing" / "out";
    struct Case { const char* name; int32_t rc; std::string text; };
    // The tested call is an argument, so it has finished before this body runs, and LastError
    // gives the text it left. No other library call may come between the two.
    const auto check = [&](const Case& c, int32_t rc) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(LastError(), c.text);
    };
    check({"compress null source", -1, "Invalid parameters"},
          lzma_compress_file(nullptr, (dir / "x").c_str(), 1, 5, nullptr));
    check({"compress null dest", -1, "Invalid parameters"},
          lzma_compress_file((dir / "plain").c_str(), nullptr, 1, 5, nullptr));
    check({"compress missing source", -1, "Cannot open source file"},
          Compress(dir / "nothing", dir / "x", 1));
    check({"compress folder source", -1, "Cannot open source file"},
          Compress(dir / "folder", dir / "x", 1));
    check({"compress no dest folder", -1, "Cannot create destination file"},
          Compress(dir / "plain", noFolder, 100));
    check({"compress dest is folder", -1, "Cannot create destination file"},
          Compress(dir / "plain", dir / "folder", 100));
    check({"decompress null source", -1, "Invalid parameters"},
          lzma_decompress_file(nullptr, (dir / "x").c_str(), nullptr));
    check({"decompress null dest", -1, "Invalid parameters"},
          lzma_decompress_file((dir / "packed").c_str(), nullptr, nullptr));
    check({"decompress missing source", -1, "Cannot open source file"},
          Decompress(dir / "nothing", dir / "x"));
    check({"decompress folder source", -1, "Cannot open source file"},
          Decompress(dir / "folder", dir / "x"));
    check({"decompress no dest folder", -1, "Cannot create destination file"},
          Decompress(dir / "packed", noFolder));
    // No failing call may leave x behind, and the cleanup after a failure must not delete the
    // folder that was named as the destination.
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST_F(LzmaAloneTest, WriteFailuresDeleteTheDestination) {
    // A link to /dev/full: every write fails; deleting the destination removes only the link.
    // Large outputs fail while writing; small ones stay in the stdio buffer and fail only
    // when it is flushed at the close.
    const fs::path full = dir / "full";
    for (size_t size : {size_t{300000}, size_t{100}}) {
        SCOPED_TRACE(size);
        const Bytes data = RandomBytes(size, 13);
        WriteBytes(dir / "plain", data);
        fs::create_symlink("/dev/full", full);
        // 9 is the LZMA library's code for a write error, passed on as it is. The decompressor
        // below reports the same trouble as -1 with a text of its own.
        EXPECT_EQ(Compress(dir / "plain", full, data.size()), 9);
        EXPECT_EQ(LastError(), "Encode error: 9");
        // is_symlink looks at the link itself, while exists would follow it to /dev/full. The name
        // must be free again, since create_symlink throws if it is taken.
        EXPECT_FALSE(fs::is_symlink(full));

        const Bytes packed = Packed(data);
        WriteBytes(dir / "in.lzma", packed);
        fs::create_symlink("/dev/full", full);
        EXPECT_EQ(Decompress(dir / "in.lzma", full), -1);
        EXPECT_EQ(LastError(), "Write error");
        EXPECT_FALSE(fs::is_symlink(full));
    }
    EXPECT_TRUE(fs::exists("/dev/full"));
}

TEST_F(LzmaAloneTest, DecompressProgressEveryTenMiB) {
    const size_t size = 25 * 1024 * 1024;
    const Bytes packed = Packed(Bytes(size, 0));
    WriteBytes(dir / "in.lzma", packed);
    g_progress.clear();
    ASSERT_EQ(Decompress(dir / "in.lzma", dir / "out", record_progress), 0) << LastError();
    // One call at 0, one whenever another 10 MiB are out, and one at the end. 10485760 is 40
    // chunks of 256 KiB and 20971520 is 80; 25 MiB is 100 chunks, no multiple of 40, so the last
    // entry comes from the closing call.
    const std::vector<std::pair<size_t, size_t>> expected = {
        {0, size}, {10485760, size}, {20971520, size}, {size, size}};
    EXPECT_EQ(g_progress, expected);
    EXPECT_EQ(fs::file_size(dir / "out"), size);
}

TEST_F(LzmaAloneTest, CompressProgressRisesAndEndsWithTheTotal) {
    const Bytes data = RandomBytes(3 * 1024 * 1024, 14);
    WriteBytes(dir / "plain", data);
    g_progress.clear();
    ASSERT_EQ(Compress(dir / "plain", dir / "packed", data.size(), record_progress), 0);
    // The last two entries are read below, and size() - 2 would wrap on a shorter list.
    ASSERT_GE(g_progress.size(), 2u);
    for (size_t i = 1; i < g_progress.size(); ++i) {
        EXPECT_LE(g_progress[i - 1].first, g_progress[i].first);
        EXPECT_EQ(g_progress[i].second, data.size());
    }
    // The list has to end with the full total twice, which is one reason why the loop accepts
    // equal neighbours.
    EXPECT_EQ(g_progress.back(), std::make_pair(data.size(), data.size()));
    EXPECT_EQ(g_progress[g_progress.size() - 2], std::make_pair(data.size(), data.size()));
}

}  // namespace
