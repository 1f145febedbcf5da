/*
 * Checks how SharedMemoryReader turns a process's named block into an account name and a version,
 * for the most part against real POSIX shared memory. The fixture publishes a block under the name
 * derived from this process's id, the test reads it back by that id, and TearDown removes it. A
 * read opens the block, maps it, decodes it and validates the name; a failure at any of these
 * steps gives nullopt, and its kind shows only in the log. A memory class that raises a chosen
 * error covers open failures that are hard to cause for real.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/game/SharedMemoryReader.h"
#include "launcher/platform/PosixSharedMemory.h"
#include "support/CapturedLog.h"

namespace {

using launcher::infrastructure::game::GameProcess;
using launcher::infrastructure::game::SharedMemoryData;
using launcher::infrastructure::game::SharedMemoryReader;
using launcher::infrastructure::logging::LogLevel;

struct NameCase {
    std::string name;
    bool valid;
};

class AccountNameRule : public testing::TestWithParam<NameCase> {};

// Letters and digits are judged by Unicode class after decoding UTF-8, not by ASCII range. So
// Cyrillic, Chinese and Arabic-Indic characters pass, while a space, a slash or a byte that is not
// valid UTF-8 makes the whole name invalid.
TEST_P(AccountNameRule, LettersDigitsUnderscoreDashAndDotOnly) {
    EXPECT_EQ(SharedMemoryReader::IsValidAccountName(GetParam().name), GetParam().valid) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, AccountNameRule,
    testing::Values(NameCase{"player_one.2", true}, NameCase{"Player-One", true}, NameCase{"Игрок_7", true},
                    NameCase{"玩家", true}, NameCase{"\xD9\xA3\xD9\xA4", true},  // Arabic-Indic digits
                    NameCase{"\xF0\xA0\x80\x80", true},                          // a letter beyond the first plane
                    NameCase{"", false}, NameCase{"Player One", false}, NameCase{" ", false},
                    NameCase{"a/b", false}, NameCase{"a\\b", false}, NameCase{"tab\tname", false},
                    NameCase{"\xE2\x85\xA0", false},  // a Roman numeral is a number, not a digit
                    NameCase{"bad\xFF", false}),
    [](const testing::TestParamInfo<NameCase>& info) { return "Case" + std::to_string(info.index); });

// Blocks of this test process's own id, so that runs in parallel never meet.
class SharedMemoryReaderTest : public testing::Test {
protected:
    // A POSIX block outlives the handles to it and even the process, so it must be removed by name
    // or the next test would find it. This also runs after tests that published nothing.
    void TearDown() override { memory->Remove(name); }

    // With a size below Size the block is created but left unwritten, because first<Size>()
    // requires at least that many bytes; the name and version are then ignored. The block stays
    // available by name after the local handles are gone.
    void Publish(std::string_view accountName, std::int32_t version = 1, std::size_t size = SharedMemoryData::Size) {
        auto object = memory->CreateOrOpen(name, size);
        if (size < SharedMemoryData::Size) return;
        auto view = object->MapView(0, SharedMemoryData::Size);
        SharedMemoryData::Write(view->Bytes().first<SharedMemoryData::Size>(), accountName, version);
    }

    // Writes the raw bytes past SharedMemoryData::Write, for layouts where each byte has to be
    // chosen by the test.
    void PublishBytes(const std::array<std::uint8_t, SharedMemoryData::Size>& bytes) {
        auto object = memory->CreateOrOpen(name, bytes.size());
        auto view = object->MapView(0, bytes.size());
        std::memcpy(view->Bytes().data(), bytes.data(), bytes.size());
    }

    // Declaration order matters below: name is computed from pid, and reader is built from log and
    // memory, so each must come after what it uses.
    const std::int32_t pid = static_cast<std::int32_t>(getpid());
    std::shared_ptr<launcher::platform::PosixSharedMemory> memory = std::make_shared<launcher::platform::PosixSharedMemory>();
    std::string name = SharedMemoryReader::BlockName(pid);
    launcher::tests::CapturedLog log;
    SharedMemoryReader reader{log.logger, memory};
};

TEST_F(SharedMemoryReaderTest, BlockIsNamedAfterProjectAndProcess) {
    // The name is spelled out here because the other tests build it with BlockName themselves and
    // would not notice a changed format.
    EXPECT_EQ(SharedMemoryReader::BlockName(4321), "Local\\RiDizez_SharedMemory_Velmaride_4321");
}

TEST_F(SharedMemoryReaderTest, ReadsTheNameUpToItsZeroAndTheVersionLittleEndian) {
    // Four different bytes, so a different byte order in writing and reading would give another
    // number.
    Publish("player_one.2", 0x01020304);
    const auto data = reader.ReadSharedMemory(pid);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->AccountName, "player_one.2");
    EXPECT_EQ(data->DllVersion, 0x01020304);

    std::array<std::uint8_t, SharedMemoryData::Size> bytes{};
    // The name takes bytes 0 to 255 and the version bytes 256 to 259. With no zero in the name,
    // reading must stop at 256 and not run on into the version, whose four 0xFF bytes make -1 as a
    // signed 32-bit number.
    bytes.fill('a');
    bytes[256] = 0xFF;
    bytes[257] = 0xFF;
    bytes[258] = 0xFF;
    bytes[259] = 0xFF;
    PublishBytes(bytes);
    const auto full = reader.ReadSharedMemory(pid);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->AccountName, std::string(256, 'a')) << "a name without a zero fills all 256 bytes";
    EXPECT_EQ(full->DllVersion, -1);

    GameProcess process(pid, nullptr);
    EXPECT_TRUE(reader.TryReadSharedMemory(process));
    EXPECT_EQ(process.AccountName(), std::string(256, 'a'));
    EXPECT_EQ(process.DllVersion(), -1);
    EXPECT_TRUE(process.HasValidAccountName());
}

TEST_F(SharedMemoryReaderTest, BlockWithoutAValidNameCountsAsNone) {
    // Each pass overwrites the same block. These texts decode correctly and are refused only by
    // the name rule.
    for (const std::string bad : {"Player One", "", "   "}) {
        Publish(bad);
        EXPECT_EQ(reader.ReadSharedMemory(pid), std::nullopt) << "'" << bad << "'";
    }
    // 0xC3 opens a two-byte UTF-8 character whose second byte is missing, so this fails in
    // decoding, before the name rule, and is logged as such.
    Publish("caf\xC3");  // cut inside a character
    EXPECT_EQ(reader.ReadSharedMemory(pid), std::nullopt);
    EXPECT_TRUE(log.HasMessage(LogLevel::Debug, "Failed to marshal shared memory data for PID " + std::to_string(pid)));

    Publish("Player One");
    GameProcess process(pid, nullptr);
    // Gives the process earlier values first, to show that a failed read clears them. Otherwise
    // the process would keep an account its block no longer names.
    process.UpdateSharedMemoryData("earlier", 3);
    EXPECT_FALSE(reader.TryReadSharedMemory(process));
    EXPECT_EQ(process.AccountName(), std::nullopt);
    EXPECT_EQ(process.DllVersion(), std::nullopt);
    EXPECT_FALSE(process.HasValidAccountName());
}

TEST_F(SharedMemoryReaderTest, MissingBlockIsAnOrdinaryCaseLoggedOnlyVerbose) {
    EXPECT_EQ(reader.ReadSharedMemory(pid), std::nullopt);
    EXPECT_TRUE(log.HasMessage(LogLevel::Verbose,
                         "Shared memory not found for PID " + std::to_string(pid) + " - not an RiDizez process"));
    // Equal counts mean that nothing was logged at another level.
    EXPECT_EQ(log.CountAt(LogLevel::Verbose), log.sink->Count());
}

TEST_F(SharedMemoryReaderTest, ShortBlockIsRefusedBeforeMappingInsteadOfFaulting) {
    // 100 bytes do not even hold the 256-byte name field. The 22 in the message is EINVAL on
    // Linux.
    Publish("player", 1, 100);
    EXPECT_EQ(reader.ReadSharedMemory(pid), std::nullopt);
    EXPECT_TRUE(log.HasMessage(LogLevel::Debug,
                         "Failed to map view of shared memory for PID " + std::to_string(pid) + ", Error: 22"));
}

TEST_F(SharedMemoryReaderTest, BlockOfAnotherUserIsIgnored) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a block owned by another user";
    Publish("alice");
    const int fd = shm_open(launcher::platform::PosixSharedMemory::ToPosixName(name).c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    // Root can open the block whatever its mode, so the refusal has to come from comparing the
    // owner.
    ASSERT_EQ(fchmod(fd, 0644), 0);  // readable by all, as a planted block would be
    close(fd);
    EXPECT_EQ(reader.ReadSharedMemory(pid), std::nullopt);
    EXPECT_TRUE(log.HasMessage(LogLevel::Debug, "Access denied to shared memory for PID " + std::to_string(pid)));
}

class FailingMemory : public launcher::platform::ISharedMemory {
public:
    // Can be changed between reads, since the test and the reader share one object.
    int error = 0;
    std::unique_ptr<launcher::platform::ISharedMemoryObject> CreateOrOpen(const std::string&, std::size_t) override {
        throw launcher::core::IoError("unused", EINVAL);
    }
    std::unique_ptr<launcher::platform::ISharedMemoryObject> OpenExisting(const std::string&, bool) override {
        throw launcher::core::IoError("cannot open", error);
    }
    void Remove(const std::string&) noexcept override {}
};

TEST(SharedMemoryReaderErrors, OpenFailuresAreLoggedByKind) {
    launcher::tests::CapturedLog log;
    auto memory = std::make_shared<FailingMemory>();
    SharedMemoryReader reader(log.logger, memory);
    // EACCES has its own message without a number. Other codes, such as EMFILE next, give the
    // block name and the error number.
    memory->error = EACCES;
    EXPECT_EQ(reader.ReadSharedMemory(77), std::nullopt);
    memory->error = EMFILE;
    EXPECT_EQ(reader.ReadSharedMemory(77), std::nullopt);
    // Comparing the whole list also proves that each failed read logs exactly one message.
    EXPECT_EQ(log.sink->Messages(),
              (std::vector<std::string>{"Access denied to shared memory for PID 77",
                                        "Failed to open shared memory 'Local\\RiDizez_SharedMemory_Velmaride_77' for "
                                        "PID 77, Error: " + std::to_string(EMFILE)}));
}

}  // namespace
