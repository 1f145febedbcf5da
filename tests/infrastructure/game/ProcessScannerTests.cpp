/*
 * Runs ProcessScanner in two settings: against a process list and shared memory blocks held in
 * memory, and against real child processes seen through /proc and POSIX blocks. The fixture wires
 * its log, blocks, process list and options into a new scanner on each call, so a test first
 * shapes those shared objects and then scans. A scan takes the executable name from the options,
 * keeps running processes of that name, reads the account from the block named after the PID and
 * matches it to the stored accounts. The live test also overlaps scans from several threads on one
 * scanner.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/game/ProcessScanner.h"
#include "launcher/platform/LinuxProcessInfo.h"
#include "launcher/platform/PosixSharedMemory.h"
#include "support/CapturedLog.h"
#include "support/FakeGameClient.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
namespace platform = launcher::platform;
using launcher::domain::Account;
using launcher::domain::OptionsFile;
using launcher::infrastructure::game::ProcessScanner;
using launcher::infrastructure::game::SharedMemoryData;
using launcher::infrastructure::game::SharedMemoryReader;
using launcher::infrastructure::logging::LogLevel;
using launcher::infrastructure::logging::Logger;

using Accounts = std::vector<std::shared_ptr<const Account>>;

// Only the names differ between these accounts; the other constructor arguments stay empty because
// the expectations here depend on names alone.
Accounts Stored(std::initializer_list<const char*> names) {
    Accounts accounts;
    for (const char* name : names) accounts.push_back(std::make_shared<Account>(name, "", std::vector<uint8_t>{}, ""));
    return accounts;
}

// Named blocks held in memory.
class MemoryBlocks : public platform::ISharedMemory {
public:
    std::map<std::string, std::vector<std::uint8_t>> blocks;

    class View : public platform::ISharedMemoryView {
    public:
        explicit View(std::vector<std::uint8_t> bytes) : _bytes(std::move(bytes)) {}
        std::span<std::uint8_t> Bytes() override { return _bytes; }

    private:
        std::vector<std::uint8_t> _bytes;
    };
    class Object : public platform::ISharedMemoryObject {
    public:
        Object(std::string name, std::vector<std::uint8_t> bytes) : _name(std::move(name)), _bytes(std::move(bytes)) {}
        const std::string& Name() const override { return _name; }
        std::size_t Size() const override { return _bytes.size(); }
        std::unique_ptr<platform::ISharedMemoryView> MapView(std::size_t offset, std::size_t length) override {
            // The range is checked before the iterators are formed, since stepping past the end of
            // the vector is undefined behaviour.
            if (offset + length > _bytes.size()) throw launcher::core::IoError("short", EINVAL);
            // The view gets its own copy of the range, so writing through Bytes() does not change
            // the block. That is enough for a scan, which only reads.
            return std::make_unique<View>(std::vector<std::uint8_t>(_bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                                                    _bytes.begin() + static_cast<std::ptrdiff_t>(offset + length)));
        }

    private:
        std::string _name;
        std::vector<std::uint8_t> _bytes;
    };

    // Encodes the account with version 1 and stores it under the name the reader derives from the
    // PID. The vector is made exactly Size long first, because the fixed-size span requires that
    // many bytes. Publishing again for the same PID replaces the block.
    void Publish(std::int64_t pid, std::string_view account) {
        std::vector<std::uint8_t> bytes(SharedMemoryData::Size);
        SharedMemoryData::Write(std::span<std::uint8_t, SharedMemoryData::Size>(bytes.data(), SharedMemoryData::Size),
                                account, 1);
        blocks[SharedMemoryReader::BlockName(pid)] = bytes;
    }

    // Creation raises, so a scan that tried to make a block instead of opening one would get an
    // error, not an empty block.
    std::unique_ptr<platform::ISharedMemoryObject> CreateOrOpen(const std::string&, std::size_t) override {
        throw launcher::core::IoError("read only", EROFS);
    }
    std::unique_ptr<platform::ISharedMemoryObject> OpenExisting(const std::string& name, bool) override {
        const auto it = blocks.find(name);
        // ENOENT is the code for "no such block". The expectations for PID 16 below rest on it: a
        // verbose message and no error.
        if (it == blocks.end()) throw launcher::core::IoError("none", ENOENT);
        return std::make_unique<Object>(name, it->second);
    }
    void Remove(const std::string&) noexcept override {}
};

class ListedProcesses : public platform::IProcessInfo {
public:
    struct Entry {
        std::int64_t id;
        std::string name;
        // Defaults to true so that entries can be written as {10, "kv.exe"}. An entry with false
        // is still listed under its name, like a process that ended after the list was taken.
        bool running = true;
    };
    std::vector<Entry> entries;
    mutable std::vector<std::int64_t> failing;  // IsRunning raises for these

    std::int64_t CurrentProcessId() const override { return 1; }
    std::optional<std::string> GetProcessName(std::int64_t id) const override {
        for (const auto& e : entries) {
            if (e.id == id) return e.name;
        }
        return std::nullopt;
    }
    std::vector<std::int64_t> ListProcessIds() const override {
        std::vector<std::int64_t> ids;
        for (const auto& e : entries) ids.push_back(e.id);
        return ids;
    }
    // The failing ids are checked first, so a listed process whose entry says it runs still
    // raises. An unlisted id counts as not running.
    bool IsRunning(std::int64_t id) const override {
        for (const auto f : failing) {
            if (f == id) throw launcher::core::IoError("gone in the middle", ESRCH);
        }
        for (const auto& e : entries) {
            if (e.id == id) return e.running;
        }
        return false;
    }
    std::string GetExecutablePath(std::int64_t) const override { return {}; }
};

class ProcessScannerTest : public testing::Test {
protected:
    // The options callback captures the fixture and reads the pointer at call time, so the scanner
    // must not outlive the fixture. After options.reset() the callback returns null, which stands
    // for options not yet loaded.
    ProcessScanner NewScanner() {
        auto reader = std::make_shared<SharedMemoryReader>(log.logger, blocks);
        return ProcessScanner(log.logger, reader, [this] { return std::shared_ptr<const OptionsFile>(options); },
                              processes);
    }

    launcher::tests::CapturedLog log;
    std::shared_ptr<MemoryBlocks> blocks = std::make_shared<MemoryBlocks>();
    std::shared_ptr<ListedProcesses> processes = std::make_shared<ListedProcesses>();
    std::shared_ptr<OptionsFile> options = std::make_shared<OptionsFile>();
};

TEST_F(ProcessScannerTest, ExecutableNameComesFromTheProgramPathOrTheLaunchDefault) {
    // The backslash must count as a separator on Linux too, where std::filesystem would take the
    // whole text as one file name. The next case shows the same for a forward slash.
    options->Program = "system\\kv.exe";
    EXPECT_EQ(NewScanner().GetGameExecutableName(), "kv.exe");
    options->Program = "bin/Game Client.bin";
    EXPECT_EQ(NewScanner().GetGameExecutableName(), "Game Client.bin");
    options->Program = "";
    EXPECT_EQ(NewScanner().GetGameExecutableName(), "kv.exe") << "the program a launch starts without a path";
    // Null options are not the same as an empty path: no default applies, and the name is empty.
    options.reset();
    EXPECT_EQ(NewScanner().GetGameExecutableName(), "");
}

TEST_F(ProcessScannerTest, MatchesRunningClientsOfThatNameToStoredAccounts) {
    options->Program = "system\\kv.exe";
    // PID 11 shows that the name matches without regard to case or to a missing ".exe", while PID
    // 12 shows that a shared beginning is not enough.
    processes->entries = {{10, "kv.exe"}, {11, "KV"},         {12, "kvx.exe"}, {13, "kv.exe", false},
                          {14, "kv.exe"}, {15, "kv.exe"},     {16, "kv.exe"},  {17, "other"},
                          {18, "kv.exe"}};
    blocks->Publish(10, "Alice");      // stored as "alice": the key keeps the block's spelling
    blocks->Publish(11, "bob");
    blocks->Publish(12, "carol");      // another program
    blocks->Publish(13, "dave");       // ended
    blocks->Publish(14, "Player One"); // no valid name
    blocks->Publish(15, "mallory");    // not stored
    // 16: no block at all
    blocks->Publish(17, "erin");
    blocks->Publish(18, "BOB");        // a later client of the same account wins

    // PIDs 10, 11, 15 and 18 pass the name, running and block checks. PID 15 then drops out
    // because "mallory" is not stored, and 11 and 18 share one account, which leaves two entries.
    const auto running = NewScanner().ScanAndMatchProcesses(Stored({"alice", "bob", "carol", "dave", "erin"}));
    EXPECT_EQ(running.size(), 2u);
    // This must be an ASSERT: the next line dereferences begin(), which is undefined on an empty
    // map.
    ASSERT_EQ(running.count("ALICE"), 1u) << "lookups ignore case";
    EXPECT_EQ(running.begin()->first, "Alice");
    EXPECT_EQ(running.at("alice"), 10);
    EXPECT_EQ(running.at("bob"), 18);

    // Without the matching step nothing is merged or compared with stored accounts, so both
    // clients of bob and the one of mallory appear, in the order of the process list.
    const auto found = NewScanner().ScanGameProcesses();
    std::vector<std::int32_t> ids;
    for (const auto& process : found) ids.push_back(process.ProcessId());
    EXPECT_EQ(ids, (std::vector<std::int32_t>{10, 11, 15, 18}));

    EXPECT_EQ(log.CountAt(LogLevel::Error), 0u);
    EXPECT_TRUE(log.HasMessage(LogLevel::Verbose, "Shared memory not found for PID 16 - not an RiDizez process"));
}

TEST_F(ProcessScannerTest, NothingIsFoundBeforeOptionsAndAFailingProcessDoesNotStopTheScan) {
    processes->entries = {{10, "kv.exe"}, {11, "kv.exe"}};
    blocks->Publish(10, "alice");
    blocks->Publish(11, "bob");
    options.reset();
    // The executable name is empty without options, so no process matches even though both blocks
    // are there.
    EXPECT_TRUE(NewScanner().ScanAndMatchProcesses(Stored({"alice", "bob"})).empty());

    // Program keeps its default value here, and finding bob shows that it leads to kv.exe.
    options = std::make_shared<OptionsFile>();
    // The failing process comes first in the list, so bob can only be found if the loop goes on
    // after the exception.
    processes->failing = {10};
    const auto running = NewScanner().ScanAndMatchProcesses(Stored({"alice", "bob"}));
    EXPECT_EQ(running.size(), 1u);
    EXPECT_EQ(running.count("bob"), 1u);
    EXPECT_TRUE(log.HasMessage(LogLevel::Error, "Error processing game process PID 10"));
}

// Real clients, found through /proc and their POSIX blocks. The executable's name is this
// test process's own, so that clients of a run in another checkout are not found.
TEST(ProcessScannerLive, FindsRunningClientsByTheirBlocksAndStaysConsistentUnderOverlappingScans) {
    // Declared before the clients, so it is destroyed after them and their executable stays in
    // place while they exist.
    launcher::tests::TempDir dir;
    const std::string program = "kv" + std::to_string(getpid()) + ".exe";
    const fs::path exe = launcher::tests::InstallFakeGameClient(dir / "system" / program);
    const std::string alice = "alice" + std::to_string(getpid());
    const std::string bob = "bob" + std::to_string(getpid());
    launcher::tests::FakeGameClientProcess first(exe, {"-project_name:Velmaride"}, {{"FAKE_GAME_CLIENT_ACCOUNT", alice}});
    launcher::tests::FakeGameClientProcess second(exe, {}, {{"FAKE_GAME_CLIENT_ACCOUNT", bob}});
    // Same executable but no block, so it passes the name check and must still be missing from the
    // result.
    launcher::tests::FakeGameClientProcess unprotected(exe, {}, {{"FAKE_GAME_CLIENT_NO_BLOCK", "1"}});
    // The clients start asynchronously. A scan before they are ready could miss a block and fail
    // by chance.
    ASSERT_TRUE(first.WaitUntilReady());
    ASSERT_TRUE(second.WaitUntilReady());
    ASSERT_TRUE(unprotected.WaitUntilReady());

    auto options = std::make_shared<OptionsFile>();
    options->Program = "system\\" + program;
    auto reader = std::make_shared<SharedMemoryReader>(Logger::Null(), std::make_shared<platform::PosixSharedMemory>());
    const ProcessScanner scanner(Logger::Null(), reader, [options] { return options; },
                                 std::make_shared<platform::LinuxProcessInfo>());
    // "nobody" is stored but has no client, so it must not get an entry.
    const Accounts accounts = Stored({alice.c_str(), bob.c_str(), "nobody"});

    const ProcessScanner::AccountProcessMap expected{{alice, static_cast<std::int32_t>(first.Pid())},
                                                     {bob, static_cast<std::int32_t>(second.Pid())}};
    // One scan on a single thread comes first, so a mismatch counted later points to the overlap
    // and not to the setup.
    EXPECT_EQ(scanner.ScanAndMatchProcesses(accounts), expected);

    // The monitor's timer passes may overlap.
    std::atomic<int> mismatches{0};
    // Four threads with five passes each make 20 scans through the same scanner and reader.
    // Mismatches go to an atomic counter, which is read only after every thread has been joined.
    std::vector<std::thread> passes;
    for (int t = 0; t < 4; ++t) {
        passes.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                if (scanner.ScanAndMatchProcesses(accounts) != expected) ++mismatches;
            }
        });
    }
    for (auto& pass : passes) pass.join();
    EXPECT_EQ(mismatches.load(), 0);

    // The stopped client must vanish from the next result, so the scanner may not carry matches
    // over from earlier scans.
    second.Stop();
    EXPECT_EQ(scanner.ScanAndMatchProcesses(accounts),
              (ProcessScanner::AccountProcessMap{{alice, static_cast<std::int32_t>(first.Pid())}}));
}

}  // namespace
