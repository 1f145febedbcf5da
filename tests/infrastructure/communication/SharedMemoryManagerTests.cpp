/*
 * Checks how accounts and their tokens are handed to another process through a named POSIX shared
 * memory block. Tests share a list through the manager, then map the object again by name and
 * decode it as the peer would. The block is 65535 bytes, little-endian: an 8-byte timestamp, a
 * 4-byte count, then per account a length-prefixed UTF-16 name and token and four zero bytes, with
 * zeros after the last entry. Further tests cover content that does not fit, disposal and a block
 * that cannot be opened.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/communication/SharedMemoryManager.h"
#include "launcher/infrastructure/logging/InMemorySink.h"
#include "launcher/platform/PosixSharedMemory.h"

using launcher::infrastructure::communication::SharedMemoryManager;
using launcher::infrastructure::logging::InMemorySink;
using launcher::infrastructure::logging::Logger;

namespace {

// Milliseconds since the Unix epoch, the unit of the block's timestamp; readings taken before and
// after a share must enclose the stamp.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A token-shaped text that is obviously not a real one.
std::string FakeToken(char digit) { return std::string(200, digit); }

class SharedMemoryManagerTest : public testing::Test {
protected:
    void TearDown() override {
        // The manager goes first, while its object may still exist; the unlink then clears a name
        // left behind, and its error for a name already gone is ignored.
        manager.reset();
        shm_unlink(("/" + name).c_str());
    }

    // The whole block as the game side sees it: a fresh mapping of the object by its name.
    std::vector<std::uint8_t> ReadBlock() {
        const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
        EXPECT_GE(fd, 0);
        if (fd < 0) return {};
        struct stat info {};
        fstat(fd, &info);
        // Size and owner-only mode are checked on every read, so each test that calls ReadBlock
        // covers them too.
        EXPECT_EQ(info.st_size, 65535);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        void* map = mmap(nullptr, 65535, PROT_READ, MAP_SHARED, fd, 0);
        // The mapping stays valid after the descriptor is closed. The bytes are copied out before
        // munmap, so the result does not depend on the mapping.
        close(fd);
        std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(map), static_cast<std::uint8_t*>(map) + 65535);
        munmap(map, 65535);
        return bytes;
    }

    // Reads n bytes with the lowest first: 90 01 gives 0x90 + 0x01 * 256 = 400.
    static std::uint64_t Le(const std::vector<std::uint8_t>& b, size_t at, size_t n) {
        std::uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(b[at + i]) << (8 * i);
        return v;
    }

    // The entries as the peer decodes them; checks every entry's fixed parts on the way.
    std::vector<std::pair<std::u16string, std::u16string>> Entries(const std::vector<std::uint8_t>& b, size_t& end) {
        std::vector<std::pair<std::u16string, std::u16string>> entries;
        // Entries start after the 8-byte timestamp and the 4-byte count.
        size_t at = 12;
        const auto count = static_cast<std::int32_t>(Le(b, 8, 4));
        for (std::int32_t i = 0; i < count; ++i) {
            std::u16string texts[2];
            for (auto& text : texts) {
                // The length counts bytes, not characters, hence the steps of two: a token of 200
                // characters has length 400.
                const size_t length = Le(b, at, 2);
                at += 2;
                for (size_t j = 0; j < length; j += 2) text.push_back(static_cast<char16_t>(Le(b, at + j, 2)));
                at += length;
            }
            EXPECT_EQ(texts[1].size(), 200u);
            EXPECT_EQ(Le(b, at, 4), 0u) << "reserved field";
            at += 4;
            entries.emplace_back(texts[0], texts[1]);
        }
        // The position just past the last entry, from which tests can check the total size or the
        // zeros that follow.
        end = at;
        return entries;
    }

    // Members are initialised in the order they are declared, so name and sink must stay above
    // manager, which is built from them. The process id keeps parallel runs from sharing one
    // block.
    std::string name = "LauncherShareTest_" + std::to_string(getpid());
    std::shared_ptr<InMemorySink> sink = std::make_shared<InMemorySink>();
    // With a null memory argument the manager must still produce a real object that shm_open finds
    // under this name.
    std::unique_ptr<SharedMemoryManager> manager =
        std::make_unique<SharedMemoryManager>(Logger::ToSink(sink), nullptr, name);
};

TEST_F(SharedMemoryManagerTest, NoAccountsGiveTimestampAndZeroCount) {
    const std::int64_t before = NowMs();
    manager->ShareAccounts({});
    const std::int64_t after = NowMs();
    const auto block = ReadBlock();
    const auto stamp = static_cast<std::int64_t>(Le(block, 0, 8));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(Le(block, 8, 4), 0u);
    // ASSERT stops at the first nonzero byte; EXPECT could report tens of thousands of failures.
    for (size_t i = 12; i < block.size(); ++i) ASSERT_EQ(block[i], 0) << i;
    EXPECT_TRUE(sink->Contains("Shared 0 accounts to memory '" + name + "'"));
}

TEST_F(SharedMemoryManagerTest, OneAccountIsLaidOutByteForByte) {
    manager->ShareAccounts({{"Ab", FakeToken('7')}});
    const auto b = ReadBlock();
    const std::vector<std::uint8_t> head = {0x01, 0x00, 0x00, 0x00,                          // count 1
                                            0x04, 0x00, 'A', 0x00, 'b', 0x00,                // name
                                            0x90, 0x01, '7', 0x00, '7', 0x00};               // token start
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 8, b.begin() + 8 + head.size()), head);
    // Header 12, name length 2, "Ab" as UTF-16 4, token length 2: the token starts at byte 20.
    const size_t tokenStart = 12 + 2 + 4 + 2;
    for (size_t i = 0; i < 200; ++i) {
        ASSERT_EQ(b[tokenStart + 2 * i], '7');
        ASSERT_EQ(b[tokenStart + 2 * i + 1], 0);
    }
    const size_t reserved = tokenStart + 400;
    // 2 + 4 + 2 + 400 + 4 = 412 bytes; the 12-byte header is not part of an entry.
    EXPECT_EQ(SharedMemoryManager::EntrySize({"Ab", FakeToken('7')}), 412u);
    for (size_t i = reserved; i < reserved + 4; ++i) EXPECT_EQ(b[i], 0);
}

TEST_F(SharedMemoryManagerTest, SeveralAccountsInOrderWithEmptyAndNonAsciiNames) {
    manager->ShareAccounts({{"first", FakeToken('1')}, {"", FakeToken('2')}, {"Жук", FakeToken('3')}});
    const auto b = ReadBlock();
    size_t end = 0;
    const auto entries = Entries(b, end);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].first, u"first");
    EXPECT_EQ(entries[1].first, u"");
    EXPECT_EQ(entries[2].first, u"Жук");
    EXPECT_EQ(entries[2].second, std::u16string(200, u'3'));
    // An empty name: length 0 and the token length 90 01 at once.
    const size_t second = 12 + 2 + 10 + 2 + 400 + 4;
    EXPECT_EQ(b[second], 0);
    EXPECT_EQ(b[second + 1], 0);
    EXPECT_EQ(b[second + 2], 0x90);
    EXPECT_EQ(b[second + 3], 0x01);
    // Each entry takes 408 bytes besides its name: two lengths of 2, the token's 400 and the
    // reserved 4. The names add 10, 0 and 6, so the content ends at 1252.
    EXPECT_EQ(end, 12u + (408 + 10) + 408 + (408 + 6));
}

TEST_F(SharedMemoryManagerTest, ShorterShareLeavesNoStaleEntriesBehind) {
    manager->ShareAccounts({{"one", FakeToken('1')}, {"two", FakeToken('2')}});
    // The new content ends at 12 + 408 + 6 = 426, inside the space the first share had filled, so
    // the manager has to clear what lies beyond it.
    manager->ShareAccounts({{"one", FakeToken('9')}});
    const auto b = ReadBlock();
    size_t end = 0;
    ASSERT_EQ(Entries(b, end).size(), 1u);
    for (size_t i = end; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << "the removed account's token stayed at " << i;
}

TEST_F(SharedMemoryManagerTest, ContentThatDoesNotFitIsRefusedWithoutTouchingTheBlock) {
    const std::string sixteen = "abcdefghijklmnop";
    // A 16-letter name makes an entry of 440 bytes. 148 of them end at 12 + 65120 = 65132 and fit
    // into 65535; 149 would need 65572.
    std::vector<SharedMemoryManager::Entry> fits(148, {sixteen, FakeToken('4')});
    manager->ShareAccounts(fits);
    size_t end = 0;
    EXPECT_EQ(Entries(ReadBlock(), end).size(), 148u);
    EXPECT_EQ(end, 65132u);

    std::vector<SharedMemoryManager::Entry> tooMany(149, {sixteen, FakeToken('5')});
    EXPECT_THROW(manager->ShareAccounts(tooMany), launcher::core::InvalidOperationError);
    EXPECT_TRUE(sink->Contains("Failed to share accounts to memory"));
    const auto after = ReadBlock();
    const auto entries = Entries(after, end);
    ASSERT_EQ(entries.size(), 148u) << "the previous content stays whole";
    // The refused list used '5', so a '4' in the last entry shows that nothing was overwritten
    // before the size check.
    EXPECT_EQ(entries.back().second, std::u16string(200, u'4'));
}

TEST_F(SharedMemoryManagerTest, DisposeRemovesTheBlockAndEndsTheManager) {
    manager->ShareAccounts({{"a", FakeToken('1')}});
    manager->Dispose();
    EXPECT_LT(shm_open(("/" + name).c_str(), O_RDONLY, 0), 0);
    // errno must be read straight after the failed open, before another call can change it.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_THROW(manager->ShareAccounts({}), launcher::core::ObjectDisposedError);
    // A second Dispose has to pass without throwing.
    manager->Dispose();
}

TEST_F(SharedMemoryManagerTest, ForeignModeObjectIsMadeOwnerOnlyBeforeWriting) {
    const int fd = shm_open(("/" + name).c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // The umask can remove bits from the mode given to shm_open, so 0644 is set explicitly. The
    // object also has size 0 at this point, which the manager has to correct.
    fchmod(fd, 0644);
    close(fd);
    manager->ShareAccounts({{"a", FakeToken('1')}});
    ReadBlock();  // checks 0600 and the size
}

// Refuses to create the block, which gives the access error without needing a second user on the
// machine.
class FailingMemory : public launcher::platform::ISharedMemory {
public:
    std::unique_ptr<launcher::platform::ISharedMemoryObject> CreateOrOpen(const std::string& n, std::size_t) override {
        throw launcher::core::UnauthorizedAccessError("Shared memory '" + n + "' belongs to another user", EACCES);
    }
    std::unique_ptr<launcher::platform::ISharedMemoryObject> OpenExisting(const std::string&, bool) override {
        throw launcher::core::IoError("unused", ENOENT);
    }
    void Remove(const std::string&) noexcept override {}
};

TEST(SharedMemoryManagerFailure, BlockThatCannotBeOpenedIsLoggedAndRaised) {
    auto sink = std::make_shared<InMemorySink>();
    SharedMemoryManager manager(Logger::ToSink(sink), std::make_shared<FailingMemory>(), "X");
    // The manager was built without an error, so the memory is first opened when accounts are
    // shared, and the original error type must reach the caller.
    EXPECT_THROW(manager.ShareAccounts({{"a", FakeToken('1')}}), launcher::core::UnauthorizedAccessError);
    EXPECT_TRUE(sink->Contains("Failed to share accounts to memory"));
    EXPECT_TRUE(sink->Contains("belongs to another user"));
    // Even on failure the token must not appear in the log.
    EXPECT_FALSE(sink->Contains(FakeToken('1')));
}

}  // namespace
