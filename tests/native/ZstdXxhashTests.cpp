/*
 * Drives the zstd file coders, the xxhash32 functions and the LZMA file compressor through their C
 * entry points and checks return codes, error texts and what is left on disk. The fixture passes
 * byte vectors through files in a temporary directory, so a test can cut, join or damage real
 * compressed output and feed it back. Later tests provoke failures that ordinary input cannot:
 * write errors through links to /dev/full, read errors from /proc/self/mem and exhausted memory in
 * a forked child. Tests read the error text straight after the call it belongs to, before they
 * make another one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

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

// The copy into a std::string makes EXPECT_EQ compare characters instead of pointers.
std::string LastError() { return zstd_get_last_error(); }

// Every test gets its own fixture object and so its own directory; the fixed file names can
// collide only within one test, where a later call replaces the earlier file.
class ZstdTest : public ::testing::Test {
protected:
    // Hands back the coder's code instead of asserting, so the caller decides what counts as a
    // failure. `packed` is filled only when the code is 0 and otherwise keeps what it held.
    int32_t Pack(const Bytes& data, int32_t level, Bytes* packed = nullptr) {
        WriteBytes(dir / "plain", data);
        const int32_t rc = zstd_compress_file((dir / "plain").c_str(), (dir / "packed").c_str(), level);
        if (packed != nullptr && rc == 0) *packed = ReadBytes(dir / "packed");
        return rc;
    }
    int32_t Unpack(const Bytes& file, Bytes* out = nullptr) {
        WriteBytes(dir / "in.zst", file);
        // An output from an earlier call in the same test would otherwise pass for this one's,
        // both in the read below and in tests that expect no file.
        fs::remove(dir / "out");
        const int32_t rc = zstd_decompress_file((dir / "in.zst").c_str(), (dir / "out").c_str());
        // The read depends on the file and not on the code, and `out` stays untouched when there
        // is no file. A test can therefore start with a non-empty vector to prove that an empty
        // output was really read.
        if (out != nullptr && fs::exists(dir / "out")) *out = ReadBytes(dir / "out");
        return rc;
    }
    TempDir dir;
};

// A slow ramp over 61 byte values, from 'A' (65) up to 125, with one byte in eight replaced by
// noise: the result shrinks, but not to almost nothing. For 400000 bytes, 50000 noise bytes land
// at offsets 3, 11, 19 and so on.
Bytes Compressible(size_t size) {
    Bytes data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>((i * 7 / 13) % 61 + 'A');
    const Bytes noise = RandomBytes(size / 8, 99);
    // The largest index is (size / 8 - 1) * 8 + 3, still below size, so the modulo never wraps and
    // no noise byte overwrites another. Below 8 bytes there is no noise and the loop does not run.
    for (size_t i = 0; i < noise.size(); ++i) data[(i * 8 + 3) % size] = noise[i];
    return data;
}

TEST_F(ZstdTest, RoundTripsAcrossReadBoundaries) {
    // 131072 is 128 KiB, the largest zstd block. The sizes lie just below, on and just above it,
    // then at twice that, and at 5 MiB plus 3 bytes, which ends in a partial block.
    for (size_t size : {size_t{1}, size_t{131071}, size_t{131072}, size_t{131073},
                        size_t{262144}, size_t{5 * 1024 * 1024 + 3}}) {
        SCOPED_TRACE(size);
        // Random bytes hardly shrink, so for the sizes up to 131073 the packed file is about as
        // long as the plain one and decoding meets the same boundaries. The two larger sizes use
        // data that does compress.
        const Bytes data = size > 200000 ? Compressible(size) : RandomBytes(size, 1);
        Bytes packed, out;
        ASSERT_EQ(Pack(data, 3, &packed), 0) << LastError();
        ASSERT_EQ(Unpack(packed, &out), 0) << LastError();
        EXPECT_TRUE(out == data);
    }
}

TEST_F(ZstdTest, LevelsAreClampedToOneAndTwentyTwo) {
    const Bytes data = Compressible(400000);
    // EXPECT_EQ and not ASSERT_EQ, because the latter returns without a value, which a lambda
    // returning Bytes cannot do. After a failure the vector comes back empty.
    const auto packedAt = [&](int32_t level) {
        Bytes packed;
        EXPECT_EQ(Pack(data, level, &packed), 0);
        return packed;
    };
    const Bytes one = packedAt(1), top = packedAt(22);
    // Keeps the loops below meaningful: if both ends gave the same bytes, a level clamped to the
    // wrong end would go unnoticed.
    EXPECT_NE(one, top);
    // Plain zstd takes 0 as its default level and negative numbers as faster levels. Here they
    // must all give the bytes of level 1.
    for (int32_t level : {0, -5, INT32_MIN}) EXPECT_EQ(packedAt(level), one) << level;
    for (int32_t level : {23, 100, INT32_MAX}) EXPECT_EQ(packedAt(level), top) << level;
}

TEST_F(ZstdTest, EmptyFiles) {
    Bytes packed, out{1};
    ASSERT_EQ(Pack({}, 3, &packed), 0);
    EXPECT_NE(ZSTD_findFrameCompressedSize(packed.data(), packed.size()), 0u);
    // The first frame covers the whole file, so empty input gives exactly one frame with nothing
    // behind it. A zstd error code is a huge size_t and would fail this comparison too.
    EXPECT_EQ(ZSTD_findFrameCompressedSize(packed.data(), packed.size()), packed.size());
    ASSERT_EQ(Unpack(packed, &out), 0) << LastError();
    EXPECT_TRUE(out.empty());
    out = {1};
    // A file of zero bytes contains no frame at all, yet it counts as a success with empty output
    // and not as an unexpected end.
    ASSERT_EQ(Unpack({}, &out), 0);
    EXPECT_TRUE(out.empty());
}

TEST_F(ZstdTest, TwoFramesInTheFirstReadBothDecode) {
    Bytes first, second, out;
    ASSERT_EQ(Pack(Bytes(1000, 'x'), 3, &first), 0);
    ASSERT_EQ(Pack(Bytes(500, 'y'), 3, &second), 0);
    // Both frames together are tiny, so the first one ends with input still waiting in the buffer.
    // A decoder that stopped at the first frame's end would lose the 500 'y' bytes.
    first.insert(first.end(), second.begin(), second.end());
    ASSERT_EQ(Unpack(first, &out), 0) << LastError();
    Bytes expected(1000, 'x');
    expected.insert(expected.end(), 500, 'y');
    EXPECT_TRUE(out == expected);
}

TEST_F(ZstdTest, BadInputFailsAndLeavesNoDestination) {
    Bytes packed;
    ASSERT_EQ(Pack(RandomBytes(300000, 2), 3, &packed), 0);
    Bytes cut(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
    Bytes corrupt = packed;
    // A frame header with its magic number takes at most 18 bytes, so damage from byte 20 on
    // leaves the file recognisable as zstd and the failure comes from its contents.
    for (size_t i = 20; i < corrupt.size(); i += 3) corrupt[i] ^= 0x5A;
    struct Case { const char* name; Bytes file; std::string text; };
    const std::vector<Case> cases = {
        {"not zstd", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'},
         "Decompression error: Unknown frame descriptor"},
        {"cut short", cut, "Decompression error: Unexpected end of frame"},
        {"header only", Bytes(packed.begin(), packed.begin() + 6),
         "Decompression error: Unexpected end of frame"},
        {"corrupt", corrupt, ""},
        // A frame that asks for a 2 GiB window is refused before anything is allocated.
        {"huge window", Bytes{0x28, 0xB5, 0x2F, 0xFD, 0x00, 0xA8, 0x01, 0x00, 0x00},
         "Decompression error: Frame requires too much memory for decoding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Unpack(c.file), -6);
        // A case without a text of its own is held only to the prefix check below.
        if (!c.text.empty()) {
            EXPECT_EQ(LastError(), c.text);
        }
        EXPECT_EQ(LastError().rfind("Decompression error: ", 0), 0u) << LastError();
        // This covers partial output as well: half of the packed random data still contains a
        // complete first block, so bytes may have been decoded before the error is met.
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

TEST_F(ZstdTest, PathAndWriteFailures) {
    WriteBytes(dir / "plain", RandomBytes(300000, 3));
    ASSERT_EQ(zstd_compress_file((dir / "plain").c_str(), (dir / "packed").c_str(), 3), 0);
    // On Linux fopen can open a directory for reading and only the read fails. The folder cases
    // still expect -2, the code for a source that cannot be opened.
    fs::create_directory(dir / "folder");
    const std::string noFolder = (dir / "missing" / "out").string();
    using Fn = int32_t (*)(const char*, const char*);
    // A lambda without captures converts to a plain function pointer, so compression with its
    // level fixed at 3 has the same type as decompression.
    const Fn compress = [](const char* s, const char* d) { return zstd_compress_file(s, d, 3); };
    const Fn decompress = zstd_decompress_file;
    struct Case { const char* name; Fn fn; const char* src; const char* dst; int32_t rc; const char* text; };
    // The cases keep only the pointers from c_str(), so these strings have to outlive the table.
    const std::string plain = (dir / "plain").string(), packed = (dir / "packed").string();
    const std::string folder = (dir / "folder").string(), nothing = (dir / "nothing").string();
    const std::string x = (dir / "x").string();
    const std::vector<Case> cases = {
        {"c null src", compress, nullptr, x.c_str(), -1, "Invalid file paths"},
        {"c null dst", compress, plain.c_str(), nullptr, -1, "Invalid file paths"},
        {"c missing", compress, nothing.c_str(), x.c_str(), -2, "Cannot open source file"},
        {"c folder", compress, folder.c_str(), x.c_str(), -2, "Cannot open source file"},
        {"c no dest folder", compress, plain.c_str(), noFolder.c_str(), -3, "Cannot create output file"},
        {"d null src", decompress, nullptr, x.c_str(), -1, "Invalid file paths"},
        {"d null dst", decompress, packed.c_str(), nullptr, -1, "Invalid file paths"},
        {"d missing", decompress, nothing.c_str(), x.c_str(), -2, "Cannot open source file"},
        {"d folder", decompress, folder.c_str(), x.c_str(), -2, "Cannot open source file"},
        {"d dest is folder", decompress, packed.c_str(), folder.c_str(), -3, "Cannot create output file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.fn(c.src, c.dst), c.rc);
        EXPECT_EQ(LastError(), c.text);
    }
    // Each case that names x fails because of its source, so the destination must not have been
    // created by then.
    EXPECT_FALSE(fs::exists(dir / "x"));

    // Writes to /dev/full fail; the failed output (the link) is deleted. The small output
    // stays in the stdio buffer, so its failure shows only when the file is closed.
    WriteBytes(dir / "small", RandomBytes(100, 4));
    ASSERT_EQ(zstd_compress_file((dir / "small").c_str(), (dir / "small.zst").c_str(), 3), 0);
    const std::string small = (dir / "small").string(), smallPacked = (dir / "small.zst").string();
    const fs::path full = dir / "full";
    const std::pair<Fn, const char*> writes[] = {
        {compress, plain.c_str()}, {decompress, packed.c_str()},
        {compress, small.c_str()}, {decompress, smallPacked.c_str()}};
    for (const auto& [fn, src] : writes) {
        SCOPED_TRACE(src);
        // Made anew for each call, as the call before is expected to have deleted it;
        // create_symlink throws if the name is still taken.
        fs::create_symlink("/dev/full", full);
        EXPECT_EQ(fn(src, full.c_str()), -7);
        EXPECT_EQ(LastError(), "Write error");
        // is_symlink looks at the link itself and does not follow it to the device, which stays in
        // place.
        EXPECT_FALSE(fs::is_symlink(full));
    }
}

TEST(Xxhash32Test, KnownValuesAndBufferRules) {
    EXPECT_EQ(xxhash32_buffer("abc", 3), 0x32D153FFu);
    // A length of 0 gives 0 and not XXH32's own value for empty input, 0x02CC5D05, which the file
    // function does return below.
    EXPECT_EQ(xxhash32_buffer("abc", 0), 0u);
    EXPECT_EQ(xxhash32_buffer(nullptr, 10), 0u);
    TempDir dir;
    WriteBytes(dir / "empty", {});
    uint32_t hash = 1;
    ASSERT_EQ(xxhash32_file((dir / "empty").c_str(), &hash), 0);
    EXPECT_EQ(hash, 0x02CC5D05u);
}

TEST(Xxhash32Test, FileHashEqualsBufferHash) {
    TempDir dir;
    const size_t mib = 1024 * 1024;
    // Sizes 1 and 3 are shorter than XXH32's 4-byte word. Those around 1 MiB, and 3 MiB plus 7,
    // would reveal bytes skipped or hashed twice where one read ends and the next begins, since
    // the buffer function sees everything in one call.
    for (size_t size : {size_t{1}, size_t{3}, mib - 1, mib, mib + 1, 3 * mib + 7}) {
        SCOPED_TRACE(size);
        const Bytes data = RandomBytes(size, static_cast<uint32_t>(size));
        WriteBytes(dir / "f", data);
        uint32_t hash = 0;
        ASSERT_EQ(xxhash32_file((dir / "f").c_str(), &hash), 0);
        EXPECT_EQ(hash, xxhash32_buffer(data.data(), data.size()));
    }
}

TEST(Xxhash32Test, FailuresLeaveTheHashAlone) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    WriteBytes(dir / "f", {1, 2, 3});
    struct Case { const char* name; const char* path; bool out; int32_t rc; const char* text; };
    const std::string folder = (dir / "folder").string(), missing = (dir / "nothing").string();
    const std::string file = (dir / "f").string();
    const std::vector<Case> cases = {
        {"null path", nullptr, true, -1, "Invalid parameters"},
        {"null out", file.c_str(), false, -1, "Invalid parameters"},
        {"missing", missing.c_str(), true, -2, "Cannot open file"},
        {"folder", folder.c_str(), true, -2, "Cannot open file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A recognisable start value shows that a failing call does not write its result.
        uint32_t hash = 0xABCDEF01u;
        EXPECT_EQ(xxhash32_file(c.path, c.out ? &hash : nullptr), c.rc);
        EXPECT_EQ(zstd_get_last_error(), std::string(c.text));
        EXPECT_EQ(hash, 0xABCDEF01u);
    }
}

}  // namespace

namespace {

// /proc/self/mem is a regular file whose first page is unmapped: reading it fails with EIO.
constexpr const char* kUnreadable = "/proc/self/mem";

// A coder that took a failed read for the end of input would report success here, with the hash or
// the archive of an empty file.
TEST(NativeReadErrorTest, ReadErrorsAreFailuresNotEndsOfInput) {
    TempDir dir;
    uint32_t hash = 0x1234u;
    EXPECT_EQ(xxhash32_file(kUnreadable, &hash), -5);
    EXPECT_EQ(std::string(zstd_get_last_error()), "Read error");
    EXPECT_EQ(hash, 0x1234u);

    EXPECT_EQ(zstd_compress_file(kUnreadable, (dir / "z").c_str(), 3), -8);
    EXPECT_EQ(std::string(zstd_get_last_error()), "Read error");
    EXPECT_FALSE(fs::exists(dir / "z"));
    EXPECT_EQ(zstd_decompress_file(kUnreadable, (dir / "z").c_str()), -8);
    EXPECT_EQ(std::string(zstd_get_last_error()), "Read error");
    EXPECT_FALSE(fs::exists(dir / "z"));

    // 8 is SZ_ERROR_READ in the LZMA SDK. This entry point returns it as a positive number and
    // repeats it in the text, while the zstd ones return -8.
    EXPECT_EQ(lzma_compress_file(kUnreadable, (dir / "l").c_str(), 100, 5, nullptr), 8);
    EXPECT_EQ(std::string(lzma_get_last_error()), "Encode error: 8");
    EXPECT_FALSE(fs::exists(dir / "l"));
}

}  // namespace

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPlainAllocator = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The test sits in an #if of its own, because a preprocessor without __has_feature could not parse
// the call even behind a defined() check on the same line.
constexpr bool kPlainAllocator = false;
#else
constexpr bool kPlainAllocator = true;
#endif
#else
constexpr bool kPlainAllocator = true;
#endif

// Runs the coder in a child whose heap is used up: its address space cannot grow, every free
// block is taken, and only a few small ones are given back (enough for the two open files).
// Exit status 0: the call failed and left no file at `destination`; 1: a file was left behind;
// 2: the call succeeded, so memory was not short after all.
int RunOutOfMemory(int32_t (*call)(const char*, const char*), const char* source, const char* destination) {
    const size_t mapped = MappedBytes();
    if (mapped == 0) return 3;
    const pid_t child = fork();
    if (child < 0) return 3;
    if (child == 0) {
        // RLIMIT_AS counts everything already mapped, so the limit starts from the current size
        // and leaves 64 KiB on top.
        const rlimit limit{mapped + 64 * 1024, mapped + 64 * 1024};
        // _exit skips exit handlers and stdio flushing, so the child neither runs the test
        // program's shutdown nor prints its inherited buffers again.
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        void* taken = nullptr;  // a list threaded through the blocks themselves
        // Each block stores the address of the one before it, so the list needs no memory of its
        // own while the heap runs dry.
        while (void* block = std::malloc(4096)) {
            *static_cast<void**>(block) = taken;
            taken = block;
        }
        for (int i = 0; i < 8 && taken != nullptr; ++i) {
            // Read before the free, after which the block's contents may no longer be used.
            void* next = *static_cast<void**>(taken);
            std::free(taken);
            taken = next;
        }
        const int32_t rc = call(source, destination);
        if (rc == 0) _exit(2);
        _exit(access(destination, F_OK) == 0 ? 1 : 0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 4;
    return WEXITSTATUS(status);
}

TEST(NativeEarlyFailureTest, NoOutputIsLeftWhenMemoryRunsOutBeforeTheFirstWrite) {
    if (!kPlainAllocator) GTEST_SKIP() << "the sanitizers' allocators abort instead of failing an allocation";
    TempDir dir;
    WriteBytes(dir / "plain", RandomBytes(1000, 5));
    // Packed while memory is plentiful, so the decompression case has valid input and lacks
    // nothing but memory.
    ASSERT_EQ(zstd_compress_file((dir / "plain").c_str(), (dir / "packed").c_str(), 3), 0);
    const std::string plain = (dir / "plain").string(), packed = (dir / "packed").string();
    const std::string out = (dir / "out").string();
    struct Case { const char* name; int32_t (*call)(const char*, const char*); const char* source; };
    const Case cases[] = {
        {"zstd compress", [](const char* s, const char* d) { return zstd_compress_file(s, d, 3); }, plain.c_str()},
        {"zstd decompress", zstd_decompress_file, packed.c_str()},
        {"lzma compress", [](const char* s, const char* d) { return lzma_compress_file(s, d, 1000, 5, nullptr); },
         plain.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunOutOfMemory(c.call, c.source, out.c_str()), 0);
        // A file left behind by one case must not make the next one report 1 as well.
        fs::remove(out);
    }
}

}  // namespace
