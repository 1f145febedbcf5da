/*
 * Drives the account repository against a temporary data folder, a private shared memory block and
 * a clock set by the test. A test typically plants files, makes the repository through Repo(),
 * calls it, and then looks at what it left behind: the accounts file read with a separate format
 * object, the backups, the log and the block. Repo() creates the object on first use, so paths,
 * credentials and the shared memory have to be set up before that call. The tests also cover what
 * happens when a load, backup, import or block update fails, and which of these failures reach the
 * caller.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "AccountTestSupport.h"
#include "launcher/core/CancellationTokenSource.h"
#include "launcher/core/Errors.h"
#include "launcher/core/Utf8.h"
#include "launcher/infrastructure/communication/AuthDataGenerator.h"
#include "launcher/infrastructure/logging/InMemorySink.h"
#include "launcher/infrastructure/persistence/AccountRepository.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using launcher::domain::Account;
using launcher::infrastructure::communication::AuthDataGenerator;
using launcher::infrastructure::communication::SharedMemoryManager;
using launcher::infrastructure::logging::InMemorySink;
using launcher::infrastructure::logging::Logger;
using launcher::infrastructure::persistence::AccountCredentials;
using launcher::infrastructure::persistence::AccountFileFormat;
using launcher::infrastructure::persistence::AccountRepository;
using namespace launcher::tests::accounts;

namespace {

// Supplies one fixed adapter, so tokens do not depend on the machine's network. The same object
// goes to the repository and to the calls that compute the expected tokens.
class FixedAdapters : public launcher::platform::INetworkAdapters {
public:
    std::vector<launcher::platform::NetworkAdapter> GetAdapters() const override {
        return {{"eth0", 2, {0x02, 0x42, 0xAC, 0x11, 0x00, 0x02}}};
    }
};

// The tm fields count years from 1900 and months from 0, so March 2025 becomes 125 and 2. With
// tm_isdst at -1, mktime works out daylight saving itself. The time is local, which matches the
// local time in the backup names.
std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

mode_t Mode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    // Masks off the file type bits, so that the result compares directly with values such as 0600.
    return info.st_mode & 0777;
}

// Compares whole message templates, with placeholders such as {Path} still in them. This counts a
// kind of message whatever its values were, while Contains looks at the finished text.
int CountTemplate(const InMemorySink& sink, const std::string& text) {
    const auto templates = sink.Templates();
    return static_cast<int>(std::count(templates.begin(), templates.end(), text));
}

class AccountRepositoryTest : public testing::Test {
protected:
    void TearDown() override {
        // The repository goes first, as it was given the shared memory manager. The name is then
        // unlinked, because a POSIX shared memory object outlives the process that made it.
        repo.reset();
        shared.reset();
        shm_unlink(("/" + shmName).c_str());
    }

    // The credentials count on the call that creates the repository; later calls return the
    // existing object and ignore them. A test that needs a fresh start, such as a new load from
    // disk, calls repo.reset() first.
    AccountRepository& Repo(std::optional<AccountCredentials> credentials = TestCredentials()) {
        if (!repo) {
            AccountRepository::Options options;
            options.AccountsFilePath = file;
            options.Credentials = std::move(credentials);
            options.OldLauncherFilePath = oldFile;
            options.Adapters = adapters;
            // Reads the fixture's field on each call, so a test can move the time forward under a
            // living repository.
            options.Clock = [this] { return now; };
            repo = std::make_unique<AccountRepository>(Logger::ToSink(sink), shared, std::move(options));
        }
        return *repo;
    }

    std::vector<fs::path> Backups() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(data)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("launcher.bin.") && name.ends_with(".bak")) found.push_back(entry.path());
        }
        // Directory order is unspecified. Sorting by path also puts timestamped names in order of
        // time.
        std::sort(found.begin(), found.end());
        return found;
    }

    // (entry name, token) pairs of the shared block, as the game side reads them.
    std::vector<std::pair<std::string, std::string>> Block() {
        std::vector<std::pair<std::string, std::string>> entries;
        const int fd = shm_open(("/" + shmName).c_str(), O_RDONLY, 0);
        // A missing block gives an empty result just as a block without entries does. The
        // difference is in blockStamp, which keeps its earlier value here and is set below when a
        // block was read.
        if (fd < 0) return entries;
        auto* b = static_cast<const std::uint8_t*>(mmap(nullptr, 65535, PROT_READ, MAP_SHARED, fd, 0));
        // The mapping stays valid after its descriptor is closed.
        close(fd);
        // Reads n bytes as a number with the lowest byte first: the bytes 01 02 give 0x0201. This
        // is the opposite order from the accounts file.
        auto le = [&](size_t at, size_t n) {
            std::uint64_t v = 0;
            for (size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(b[at + i]) << (8 * i);
            return v;
        };
        blockStamp = static_cast<std::int64_t>(le(0, 8));
        // The entries start after the 8-byte stamp and the 4-byte count.
        size_t at = 12;
        for (std::uint64_t i = 0, count = le(8, 4); i < count; ++i) {
            std::string texts[2];
            for (auto& text : texts) {
                // The length is in bytes, not characters, so it moves the position on directly;
                // the 2 is the length field itself.
                const size_t length = le(at, 2);
                text = launcher::core::Utf8::FromUtf16Le(std::string(reinterpret_cast<const char*>(b + at + 2), length));
                at += 2 + length;
            }
            // Each entry ends with four more bytes, which these tests skip. Without this step the
            // next entry would be read from the wrong place.
            at += 4;
            entries.emplace_back(texts[0], texts[1]);
        }
        // Has to come after the loop, as the texts are copied out of the mapping there. The cast
        // is needed because munmap takes a non-const pointer.
        munmap(const_cast<std::uint8_t*>(b), 65535);
        return entries;
    }

    void WriteFile(const fs::path& path, const Bytes& bytes) {
        fs::create_directories(path.parent_path());
        launcher::tests::WriteBytes(path, bytes);
    }

    // Reads the stored file apart from the repository, with the same keys and no log, so a test
    // sees what is on disk and not what the repository remembers.
    AccountFileFormat Format() {
        return AccountFileFormat(std::make_shared<const AccountCredentials>(TestCredentials()), Logger::Null());
    }

    // Declared before the paths built from it. Members are destroyed in reverse order, so the
    // folder also outlives the repository.
    launcher::tests::TempDir dir;
    fs::path data = dir / "data" / "Velmaride";
    fs::path file = data / "launcher.bin";
    fs::path oldFile;
    std::shared_ptr<InMemorySink> sink = std::make_shared<InMemorySink>();
    // The process id keeps test processes that run side by side from sharing a block.
    std::string shmName = "LauncherRepoTest_" + std::to_string(getpid());
    std::shared_ptr<SharedMemoryManager> shared = std::make_shared<SharedMemoryManager>(Logger::Null(), nullptr, shmName);
    std::shared_ptr<FixedAdapters> adapters = std::make_shared<FixedAdapters>();
    // Gives the timestamp 20250314_093015 that the expected backup and kept-aside names contain.
    std::chrono::system_clock::time_point now = LocalTime(2025, 3, 14, 9, 30, 15);
    std::int64_t blockStamp = 0;
    std::unique_ptr<AccountRepository> repo;
};

TEST_F(AccountRepositoryTest, FirstUseWithoutFileReadsNothingAndPublishesAnEmptyBlock) {
    EXPECT_TRUE(Repo().GetAllAccountsAsync().empty());
    EXPECT_EQ(Mode(data), 0700u) << "the new data folder is owner-only";
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(sink->Contains("Checking old launcher file at: "));
    EXPECT_EQ(CountTemplate(*sink, "Loaded {Count} accounts from binary format"), 0);
    // Block() has to run before the next check, as it is what fills blockStamp.
    EXPECT_TRUE(Block().empty());
    EXPECT_GT(blockStamp, 0) << "the block exists, with zero entries";
}

TEST_F(AccountRepositoryTest, UnsupportedVersionThenImportFromTheOldLauncher) {
    // A version 4 file counts as loaded with no accounts, not as a failed load, and that leaves
    // the way open for the import from the old launcher.
    WriteFile(file, FileBuilder().Int(4).Int(0).bytes);
    oldFile = dir / "old" / "cre.gw";
    // The second record differs from the first in case alone, so it is skipped and two of the
    // three accounts arrive.
    WriteFile(oldFile, FileBuilder().Int(2).Int(3)
                           .String(u"First").Array(NameForm("first")).Array(PasswordForm("p1")).String(u"")
                           .String(u"Again").Array(NameForm("FIRST")).Array({}).String(u"")
                           .String(u"Second").Array(NameForm("second")).Array({}).String(u"7")
                           .bytes);

    const auto accounts = Repo().GetAllAccountsAsync();
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0]->Name, "first");
    EXPECT_EQ(accounts[1]->Name, "second");
    EXPECT_TRUE(sink->Contains("Loaded 0 accounts from binary format"));
    EXPECT_TRUE(sink->Contains("Account FIRST already exists, skipping"));
    EXPECT_TRUE(sink->Contains("Auto-imported 2 accounts from old launcher"));

    const auto stored = Format().Read(file);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1]->Pin, "7");
    ASSERT_EQ(Backups().size(), 1u);
    // The import saves the list, and that save first backs up the eight header bytes that stood
    // there before.
    EXPECT_EQ(launcher::tests::ReadBytes(Backups()[0]), (Bytes{0, 0, 0, 4, 0, 0, 0, 0}));
    const fs::path kept = file.string() + ".unreadable-20250314_093015";
    EXPECT_EQ(launcher::tests::ReadBytes(kept), (Bytes{0, 0, 0, 4, 0, 0, 0, 0})) << "a newer file is kept aside";
    EXPECT_EQ(Mode(kept), 0600u);
    EXPECT_EQ(Block().size(), 2u);
}

TEST_F(AccountRepositoryTest, CorruptFileIsLoggedOnceAndSurvivesAsTheNewestBackup) {
    // The count promises one account, but the data ends after its display name.
    const Bytes corrupt = FileBuilder().Int(3).Int(1).String(u"cut").bytes;
    WriteFile(file, corrupt);
    EXPECT_TRUE(Repo().GetAllAccountsAsync().empty());
    // A second call must not try the load again, which is why the failure is logged once.
    EXPECT_TRUE(Repo().GetAccountAsync("anyone") == nullptr);
    EXPECT_EQ(CountTemplate(*sink, "Failed to load accounts from {Path}"), 1);
    // The left side runs first and calls Block(), so blockStamp is current when it is compared. A
    // stamp still at 0 means that no block was there to read.
    EXPECT_TRUE(Block().empty() && blockStamp == 0) << "no block after a failed load";

    // Saving is allowed after a failed load and starts from an empty list, so the damaged file
    // gets replaced. That makes the copies checked below the sole remains of its content.
    Repo().SaveAccountAsync(Account("new", "New", {}, ""));
    ASSERT_EQ(Backups().size(), 1u);
    EXPECT_EQ(Backups()[0], fs::path(file.string() + ".20250314_093015.bak"));
    EXPECT_EQ(launcher::tests::ReadBytes(Backups()[0]), corrupt);
    EXPECT_EQ(Format().Read(file).size(), 1u);
    // Besides the backup, which pruning removes after fifteen saves, a copy outside the
    // backups' pattern keeps the unreadable accounts.
    EXPECT_EQ(launcher::tests::ReadBytes(file.string() + ".unreadable-20250314_093015"), corrupt);
    EXPECT_EQ(Block().size(), 1u);
}

TEST_F(AccountRepositoryTest, ReadableFilesAreNotCopiedAside) {
    // Also zero accounts, but in a supported version: an empty result alone must not cause a copy
    // to be put aside.
    WriteFile(file, FileBuilder().Int(3).Int(0).bytes);
    EXPECT_TRUE(Repo().GetAllAccountsAsync().empty());
    EXPECT_TRUE(sink->Contains("Loaded 0 accounts from binary format"));
    for (const auto& entry : fs::directory_iterator(data)) {
        EXPECT_EQ(entry.path().filename().string().find("unreadable"), std::string::npos);
    }
}

TEST_F(AccountRepositoryTest, SaveReplacesTheSameNameIgnoringCaseInItsPlace) {
    auto& store = Repo();
    store.SaveAccountAsync(Account("Alice", "A", {}, ""));
    store.SaveAccountAsync(Account("Жук", "Bug", {}, ""));
    store.SaveAccountAsync(Account("Bob", "B", {}, ""));
    // Replaces "Alice" at position 0, including the spelling of the name, instead of adding a
    // fourth entry. The Cyrillic pair shows that case is ignored beyond ASCII too.
    store.SaveAccountAsync(Account("ALICE", "A2", {}, "", 3, 4));
    store.SaveAccountAsync(Account("жУК", "Bug2", {}, ""));
    const auto accounts = store.GetAllAccountsAsync();
    ASSERT_EQ(accounts.size(), 3u);
    EXPECT_EQ(accounts[0]->Name, "ALICE");
    EXPECT_EQ(accounts[0]->DisplayName, "A2");
    EXPECT_EQ(accounts[1]->Name, "жУК");
    EXPECT_EQ(accounts[2]->Name, "Bob");
    EXPECT_TRUE(sink->Contains("Added new account Alice"));
    EXPECT_TRUE(sink->Contains("Updated account ALICE"));
    EXPECT_EQ(store.GetAccountAsync("alice")->ServerId, 3);
}

TEST_F(AccountRepositoryTest, HandedOutAccountsStayAsTheyWereExceptTheirProcessId) {
    auto& store = Repo();
    store.SaveAccountAsync(Account("alice", "Before", {}, ""));
    const auto snapshot = store.GetAllAccountsAsync();
    store.SaveAccountAsync(Account("alice", "After", {}, ""));
    // Saving puts a new object into the list and leaves the old one alone, so a caller's snapshot
    // does not change under its hands.
    EXPECT_EQ(snapshot[0]->DisplayName, "Before");
    EXPECT_EQ(store.GetAccountAsync("alice")->DisplayName, "After");

    const auto current = store.GetAccountAsync("ALICE");
    const auto backups = Backups().size();
    // Called for its effect on blockStamp; the entries are not needed here.
    Block();
    const auto stamp = blockStamp;
    const auto bytes = launcher::tests::ReadBytes(file);
    // This is the exception to replacement: the id is set on the shared object itself, so holders
    // of that object see it. It is not stored in the file. The unknown name on the next line is
    // ignored without an error.
    store.UpdateProcessIdAsync("Alice", 4242);
    store.UpdateProcessIdAsync("nobody", 1);
    EXPECT_EQ(current->ProcessId(), 4242) << "the monitor sees the id on the object it holds";
    EXPECT_EQ(Backups().size(), backups);
    EXPECT_EQ(launcher::tests::ReadBytes(file), bytes);
    Block();
    EXPECT_EQ(blockStamp, stamp) << "a process id does not rewrite the block";
}

TEST_F(AccountRepositoryTest, DeleteRemovesEveryMatchAndAnUnknownNameChangesNothing) {
    // Names that differ in case alone are kept when they come from the store's own file;
    // duplicates are dropped on import, not on load.
    WriteFile(file, FileBuilder().Int(3).Int(3)
                        .Record(u"1", "twin", "", u"", 0, 0)
                        .Record(u"2", "other", "", u"", 0, 0)
                        .Record(u"3", "TWIN", "", u"", 0, 0)
                        .bytes);
    auto& store = Repo();
    EXPECT_EQ(store.GetAccountAsync("Twin")->DisplayName, "1") << "lookups take the first in list order";
    const auto before = launcher::tests::ReadBytes(file);
    store.DeleteAccountAsync("nobody");
    // With no match there is no save, and therefore no backup either.
    EXPECT_TRUE(Backups().empty());
    EXPECT_EQ(launcher::tests::ReadBytes(file), before);

    // One call removes both "twin" and "TWIN", with a single save and so a single backup.
    store.DeleteAccountAsync("Twin");
    const auto accounts = store.GetAllAccountsAsync();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0]->Name, "other");
    EXPECT_TRUE(sink->Contains("Deleted account Twin"));
    EXPECT_EQ(Backups().size(), 1u);
}

TEST_F(AccountRepositoryTest, SwapChecksBothPositionsAndAlwaysSaves) {
    auto& store = Repo();
    for (const char* name : {"a", "b", "c"}) store.SaveAccountAsync(Account(name, name, {}, ""));
    store.SwapAccountsAsync(0, 2);
    // Asks the store again on each call, so it shows the current order as one string.
    auto names = [&] {
        std::string joined;
        for (const auto& a : store.GetAllAccountsAsync()) joined += a->Name;
        return joined;
    };
    EXPECT_EQ(names(), "cba");
    EXPECT_TRUE(sink->Contains("Swapped accounts at indices 0 and 2"));

    sink->Clear();
    // Swapping a position with itself changes nothing in the list but still goes through the full
    // save, backup included.
    store.SwapAccountsAsync(1, 1);
    EXPECT_EQ(CountTemplate(*sink, "Saved {Count} accounts to Qt binary format"), 1);
    EXPECT_EQ(CountTemplate(*sink, "Created backup of accounts file: {BackupPath}"), 1);

    // With three accounts the valid positions are 0 to 2. The pairs try a negative first index, a
    // second index equal to the size, and two equal indices out of range, which must not slip
    // through as a swap with itself.
    for (const auto& [i1, i2] : {std::pair{-1, 0}, std::pair{0, 3}, std::pair{3, 3}}) {
        try {
            store.SwapAccountsAsync(i1, i2);
            ADD_FAILURE() << "swap accepted";
        } catch (const launcher::core::ArgumentOutOfRangeError& error) {
            // Searches for the text instead of comparing the whole, so the exception may add more
            // to its message.
            EXPECT_NE(std::string(error.what()).find("Invalid account indices: " + std::to_string(i1) + ", " +
                                                     std::to_string(i2)),
                      std::string::npos);
        }
    }
    EXPECT_EQ(names(), "cba");
}

TEST_F(AccountRepositoryTest, ImportAddsOnlyNewNamesAndCountsTheRecordsRead) {
    auto& store = Repo();
    store.SaveAccountAsync(Account("alice", "A", {}, ""));
    const fs::path import = dir / "friends.accounts";
    WriteFile(import, FileBuilder().Int(3).Int(3)
                          .Record(u"x", "ALICE", "", u"", 0, 0)
                          .Record(u"y", "bob", "pw-bob", u"", 0, 0)
                          .Record(u"z", "Bob", "", u"", 0, 0)
                          .bytes);
    // "ALICE" is already stored, "bob" is new, and "Bob" matches the one just added, so the result
    // is 1. The log message counts the three records read instead.
    EXPECT_EQ(store.ImportAccountsAsync(import), 1);
    EXPECT_TRUE(sink->Contains("Imported 3 accounts from " + import.string()));
    ASSERT_EQ(store.GetAllAccountsAsync().size(), 2u);
    EXPECT_EQ(store.GetAccountAsync("bob")->PasswordHashed, PasswordForm("pw-bob"));

    // Counted by log message, because backups made in the same second share one file name and the
    // number of files would not grow.
    const auto backups = CountTemplate(*sink, "Created backup of accounts file: {BackupPath}");
    EXPECT_EQ(store.ImportAccountsAsync(import), 0);
    EXPECT_EQ(CountTemplate(*sink, "Created backup of accounts file: {BackupPath}"), backups + 1)
        << "an import of known names still saves";

    const fs::path broken = dir / "broken.accounts";
    // The header announces two records and one follows. The complete record must not be added, so
    // "new" never reaches the list or the file.
    WriteFile(broken, FileBuilder().Int(3).Int(2).Record(u"n", "new", "", u"", 0, 0).bytes);
    const auto bytes = launcher::tests::ReadBytes(file);
    EXPECT_THROW(store.ImportAccountsAsync(broken), launcher::core::FormatError);
    EXPECT_EQ(store.GetAllAccountsAsync().size(), 2u);
    EXPECT_EQ(launcher::tests::ReadBytes(file), bytes);

    const fs::path newer = dir / "newer.accounts";
    // An unknown version yields no records and no exception. Unlike an import of known names, it
    // does not save at all.
    WriteFile(newer, FileBuilder().Int(4).Int(1).bytes);
    EXPECT_EQ(store.ImportAccountsAsync(newer), 0);
    EXPECT_EQ(launcher::tests::ReadBytes(file), bytes) << "no record, no save";
}

TEST_F(AccountRepositoryTest, ImportRefusesWhatIsNoRegularFileAtOnceAndTheStoreGoesOn) {
    auto& store = Repo();
    store.SaveAccountAsync(Account("alice", "A", {}, ""));
    const fs::path fifo = dir / "pipe.accounts";
    // Opening a FIFO for reading normally waits until a writer appears, which would hang the
    // import.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(dir / "folder.accounts");
    // Should an import block on the FIFO (holding the store's lock), a writer comes after a
    // generous wait, so that the test fails instead of hanging.
    std::atomic<bool> done{false}, hadToUnblock{false};
    std::thread watchdog([&] {
        // Waits up to 200 times 50 milliseconds, ten seconds in all, and ends early once the
        // imports are done.
        for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (done) return;
        hadToUnblock = true;
        // With O_NONBLOCK this open fails at once if nobody is reading, so the watchdog cannot
        // hang itself. If a reader is waiting, opening and closing gives it an end of file.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    // Three kinds of non-file: one that would block, one that is a folder, and a device that never
    // ends.
    for (const fs::path& path : {fifo, dir / "folder.accounts", fs::path("/dev/zero")}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(store.ImportAccountsAsync(path), launcher::core::IoError);
    }
    // Set before joining, or the watchdog would use up its full wait first.
    done = true;
    watchdog.join();
    EXPECT_FALSE(hadToUnblock);
    // Shows that the refused imports released the lock and added nothing.
    EXPECT_EQ(store.GetAllAccountsAsync().size(), 1u);
}

TEST_F(AccountRepositoryTest, StoreFilesThatAreLinksOrAnotherUsersAreNeitherReadNorCopied) {
    // An accounts file outside the data folder, and an outside file of another kind.
    const fs::path outsideAccounts = dir / "outside" / "accounts.bin";
    const Bytes accounts = FileBuilder().Int(3).Int(1).Record(u"x", "stranger", "pw", u"", 0, 0).bytes;
    WriteFile(outsideAccounts, accounts);
    const fs::path outsideSecret = dir / "outside" / "secret.txt";
    WriteFile(outsideSecret, Bytes{'s', 'e', 'c', 'r', 'e', 't'});
    // Each plants what stands at "launcher.bin"; false when that cannot be done here.
    struct Case { const char* name; std::function<bool()> plant; };
    const std::vector<Case> cases = {
        {"link to an accounts file", [&] { fs::create_symlink(outsideAccounts, file); return true; }},
        {"link to another file", [&] { fs::create_symlink(outsideSecret, file); return true; }},
        {"another user's file", [&] {
             WriteFile(file, accounts);
             // Giving a file to another owner takes root. Otherwise the condition is false and the
             // loop skips this case.
             return ::geteuid() == 0 && ::chown(file.c_str(), 65534, 65534) == 0;  // needs root
         }},
    };
    const fs::path kept = file.string() + ".unreadable-20250314_093015";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new repository is needed for each case, since the old one has already loaded. Removing
        // the folder deletes a planted link but not the file it points to.
        repo.reset();
        fs::remove_all(data);
        fs::create_directories(data);
        if (!c.plant()) continue;
        sink->Clear();
        // The planted file is treated as a failed load, so the account "stranger" does not appear
        // even though its bytes are well formed.
        EXPECT_TRUE(Repo().GetAllAccountsAsync().empty());
        EXPECT_EQ(CountTemplate(*sink, "Failed to load accounts from {Path}"), 1);
        Repo().SaveAccountAsync(Account("own", "", {}, ""));
        // Nothing in the data folder holds the outside bytes: no backup, no copy of them.
        for (const auto& entry : fs::directory_iterator(data)) {
            // The kept entry is left out because in the third case it is the planted file itself,
            // moved aside. Links are left out because reading one would return the outside file's
            // bytes.
            if (entry.path() == kept || entry.is_symlink() || !entry.is_regular_file()) continue;
            const Bytes held = launcher::tests::ReadBytes(entry.path());
            EXPECT_NE(held, accounts) << entry.path();
            EXPECT_NE(held, launcher::tests::ReadBytes(outsideSecret)) << entry.path();
        }
        // The save has put a regular file in the link's place instead of writing through the link.
        EXPECT_FALSE(fs::is_symlink(file));
        ASSERT_EQ(Format().Read(file).size(), 1u);
        // What stood there is kept aside unread; the outside files are untouched.
        EXPECT_TRUE(fs::exists(fs::symlink_status(kept)));
        EXPECT_EQ(launcher::tests::ReadBytes(outsideAccounts), accounts);
    }
}

TEST_F(AccountRepositoryTest, TheUsersDataFolderIsNarrowedToOwnerOnlyAnotherUsersIsLeftWithAWarning) {
    fs::create_directories(data);
    ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
    // Creating the repository is enough to narrow the folder; no account has to be loaded.
    Repo();
    EXPECT_EQ(Mode(data), 0700u);
    EXPECT_FALSE(sink->Contains("belongs to another user"));

    if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to set up";
    // The check runs at creation, so the folder of the other owner needs a new repository.
    repo.reset();
    ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
    ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0);
    Repo();
    EXPECT_EQ(Mode(data), 0755u);
    EXPECT_EQ(CountTemplate(*sink, "The data folder {Path} belongs to another user; its access rights are left as they are"), 1);
}

TEST_F(AccountRepositoryTest, ExportWritesAnOwnerOnlyFileWithoutBackupOrBlock) {
    auto& store = Repo();
    store.SaveAccountAsync(Account("one", "1", PasswordForm("p"), "12", 1, 2));
    store.SaveAccountAsync(Account("two", "2", {}, ""));
    Block();
    const auto stamp = blockStamp;
    const auto backups = Backups().size();
    const fs::path exported = dir / "all.accounts";
    store.ExportAccountsAsync(exported);
    EXPECT_EQ(Mode(exported), 0600u);
    // The export is the same format with the same content, so it matches the store's file byte for
    // byte.
    EXPECT_EQ(launcher::tests::ReadBytes(exported), launcher::tests::ReadBytes(file));
    EXPECT_TRUE(sink->Contains("Exported 2 accounts to " + exported.string()));
    EXPECT_EQ(Backups().size(), backups);
    Block();
    EXPECT_EQ(blockStamp, stamp);
    // The export does not create missing folders; it fails.
    EXPECT_THROW(store.ExportAccountsAsync(dir / "missing" / "x.accounts"), launcher::core::IoError);
}

TEST_F(AccountRepositoryTest, BackupsCopyThePreviousFileKeepItsTimeAndShareOneNamePerSecond) {
    auto& store = Repo();
    store.SaveAccountAsync(Account("a", "", {}, ""));
    EXPECT_TRUE(Backups().empty()) << "nothing to back up before the first file";
    store.SaveAccountAsync(Account("b", "", {}, ""));
    const auto afterTwo = launcher::tests::ReadBytes(file);
    const auto timeAfterTwo = fs::last_write_time(file);
    // This save overwrites the backup made by the one before, as both fall in the same second. The
    // backup then holds "a" and "b", the state just before "c" was added.
    store.SaveAccountAsync(Account("c", "", {}, ""));
    const auto backups = Backups();
    ASSERT_EQ(backups.size(), 1u) << "two saves in one second share the backup name";
    EXPECT_EQ(launcher::tests::ReadBytes(backups[0]), afterTwo);
    EXPECT_EQ(fs::last_write_time(backups[0]), timeAfterTwo);
    EXPECT_EQ(Mode(backups[0]), 0600u);
    EXPECT_EQ(Mode(file), 0600u);

    // One second later the name ends in 093016, so a second backup appears beside the first.
    now += std::chrono::seconds(1);
    store.SaveAccountAsync(Account("d", "", {}, ""));
    EXPECT_EQ(Backups().size(), 2u);
    EXPECT_TRUE(fs::exists(file.string() + ".20250314_093016.bak"));
}

TEST_F(AccountRepositoryTest, PruningKeepsTheFifteenNewestMatchingBackups) {
    auto& store = Repo();
    store.SaveAccountAsync(Account("a", "", {}, ""));
    // Fifteen older files that match the pattern, oldest first; the foreign names take part.
    const auto base = fs::last_write_time(file) - std::chrono::hours(100);
    std::vector<fs::path> old;
    for (int i = 0; i < 15; ++i) {
        // Gives "x", an empty part, then names such as 20240102_000000 for 2 and 20240100_000001
        // for 10. The name for 10 sorts before the one for 2 although its file is newer, so
        // pruning by name would give a different order from pruning by time.
        const std::string stem = i == 0 ? "x" : i == 1 ? "" : "2024010" + std::to_string(i % 10) + "_00000" + std::to_string(i / 10);
        old.push_back(data / ("launcher.bin." + stem + ".bak"));
        launcher::tests::WriteText(old.back(), "old");
        fs::last_write_time(old.back(), base + std::chrono::hours(i));
    }
    for (const char* bystander : {"launcher.bin.bak", "other.bin.1.bak", "launcher.bin.1.bak.tmp"}) {
        launcher::tests::WriteText(data / bystander, "keep");
        // Far older than the rest, so these would be the first to go if the pattern matched them.
        fs::last_write_time(data / bystander, base - std::chrono::hours(1000));
    }

    // Fifteen planted files and this backup make sixteen, one over the limit, so exactly one is
    // deleted.
    store.SaveAccountAsync(Account("b", "", {}, ""));  // the sixteenth backup
    EXPECT_FALSE(fs::exists(old[0])) << "the oldest by last-write time goes";
    for (size_t i = 1; i < old.size(); ++i) EXPECT_TRUE(fs::exists(old[i])) << old[i];
    for (const char* bystander : {"launcher.bin.bak", "other.bin.1.bak", "launcher.bin.1.bak.tmp"}) {
        EXPECT_TRUE(fs::exists(data / bystander)) << bystander;
    }
    EXPECT_TRUE(sink->Contains("Deleted old backup: " + old[0].string()));
}

TEST_F(AccountRepositoryTest, SharedBlockCarriesDisplayNamesAndTheTokens) {
    auto& store = Repo();
    store.SaveAccountAsync(Account("hidden", "", PasswordForm("p-one"), "", 2, 3));
    store.SaveAccountAsync(Account("shown", "Shown Name", {}, "44", -1, -1));
    const auto entries = Block();
    ASSERT_EQ(entries.size(), 2u);
    // The account's name "hidden" is not used as a substitute.
    EXPECT_EQ(entries[0].first, "") << "an empty display name stays empty";
    EXPECT_EQ(entries[1].first, "Shown Name");
    const Bytes key(TestBlowfishKey.begin(), TestBlowfishKey.end());
    // The expected token is computed directly from the stored fields and the test keys, which ties
    // each block entry to its account's password form, PIN, server and character.
    EXPECT_EQ(entries[0].second, AuthDataGenerator::GetAuthString("hidden", PasswordForm("p-one"), "", 2, 3, TestXor1,
                                                                  TestXor2, "", key, *adapters));
    EXPECT_EQ(entries[1].second,
              AuthDataGenerator::GetAuthString("shown", {}, "44", -1, -1, TestXor1, TestXor2, "", key, *adapters));
}

// Stands in for a system where the block cannot be created, so each update of the shared memory
// fails.
class RefusingMemory : public launcher::platform::ISharedMemory {
public:
    std::unique_ptr<launcher::platform::ISharedMemoryObject> CreateOrOpen(const std::string&, std::size_t) override {
        throw launcher::core::UnauthorizedAccessError("Shared memory belongs to another user", EACCES);
    }
    std::unique_ptr<launcher::platform::ISharedMemoryObject> OpenExisting(const std::string&, bool) override {
        throw launcher::core::IoError("missing", ENOENT);
    }
    void Remove(const std::string&) noexcept override {}
};

TEST_F(AccountRepositoryTest, SideFailuresAreWarningsAndAFailedWriteIsRaised) {
    oldFile = dir / "cre.gw";
    // Announces five records and has none, so the import from the old launcher fails on reading.
    WriteFile(oldFile, FileBuilder().Int(3).Int(5).bytes);  // cut short
    shared = std::make_shared<SharedMemoryManager>(Logger::Null(), std::make_shared<RefusingMemory>(), "X");
    auto& store = Repo();
    EXPECT_TRUE(store.GetAllAccountsAsync().empty());
    EXPECT_EQ(CountTemplate(*sink, "Failed to import accounts from old launcher"), 1);
    EXPECT_EQ(CountTemplate(*sink, "Failed to update shared memory"), 1);

    store.SaveAccountAsync(Account("a", "", {}, ""));  // the block still fails: the save succeeds
    EXPECT_EQ(CountTemplate(*sink, "Failed to update shared memory"), 2);

    // The backup's name is taken by a folder: the backup fails, the save goes on.
    fs::create_directories(file.string() + ".20250314_093015.bak/inside");
    store.SaveAccountAsync(Account("b", "", {}, ""));
    EXPECT_EQ(CountTemplate(*sink, "Failed to create backup of accounts file, continuing with save"), 1);
    EXPECT_EQ(Format().Read(file).size(), 2u);

    // The file's own name is taken by a folder: the write fails and the failure reaches the caller.
    fs::remove(file);
    fs::create_directories(file / "inside");
    EXPECT_THROW(store.SaveAccountAsync(Account("c", "", {}, "")), launcher::core::IoError);
    EXPECT_EQ(CountTemplate(*sink, "Failed to save accounts to {Path}"), 1);
    // The new account is added to the list before the write and is not taken back when that fails,
    // so "a", "b" and "c" are all there while the disk has none of them.
    EXPECT_EQ(store.GetAllAccountsAsync().size(), 3u) << "the list keeps the change";
}

TEST_F(AccountRepositoryTest, UnstorableAccountIsRefusedBeforeAnythingChanges) {
    auto& store = Repo();
    store.SaveAccountAsync(Account("a", "", {}, ""));
    const auto bytes = launcher::tests::ReadBytes(file);
    // A name of 1024 bytes pads to 1032, over the 1024 limit, and the 300 units below exceed 256.
    // Both are refused before the list is touched, unlike a write that fails later.
    EXPECT_THROW(store.SaveAccountAsync(Account(std::string(1024, 'n'), "", {}, "")), launcher::core::ArgumentError);
    EXPECT_THROW(store.SaveAccountAsync(Account("b", std::string(300, 'd'), {}, "")), launcher::core::ArgumentError);
    EXPECT_EQ(store.GetAllAccountsAsync().size(), 1u);
    EXPECT_EQ(launcher::tests::ReadBytes(file), bytes);
}

TEST_F(AccountRepositoryTest, CancelledWaitFailsBeforeAnythingChanges) {
    launcher::core::CancellationTokenSource source;
    source.Cancel();
    EXPECT_THROW(Repo().SaveAccountAsync(Account("a", "", {}, ""), source.Token()), launcher::core::OperationCanceled);
    EXPECT_THROW(Repo().GetAllAccountsAsync(source.Token()), launcher::core::OperationCanceled);
    EXPECT_FALSE(fs::exists(file));
    // The same repository works once called without the cancelled token, so the cancelled calls
    // left neither a held lock nor a failed load behind.
    EXPECT_TRUE(Repo().GetAllAccountsAsync().empty());
}

TEST_F(AccountRepositoryTest, WithoutKeysTheStoreRefusesAndLeavesTheFileAlone) {
    const Bytes stored = FileBuilder().Int(3).Int(1).Record(u"k", "kept", "pw", u"", 0, 0).bytes;
    WriteFile(file, stored);
    // This has to be the first call of Repo() in the test, or the missing keys would be ignored.
    auto& store = Repo(AccountCredentials(std::nullopt, std::nullopt, std::nullopt));
    EXPECT_TRUE(sink->Contains("Account credential keys are not configured"));
    EXPECT_TRUE(store.GetAllAccountsAsync().empty());
    EXPECT_EQ(CountTemplate(*sink, "Failed to load accounts from {Path}"), 1);
    // Name and password are both empty, so nothing would need encrypting, and the save is still
    // refused. Otherwise it would replace a file whose accounts could not be read.
    EXPECT_THROW(store.SaveAccountAsync(Account("", "", {}, "")), launcher::core::InvalidOperationError);
    EXPECT_EQ(launcher::tests::ReadBytes(file), stored);
    EXPECT_THROW(store.EncryptPassword("x"), launcher::core::InvalidOperationError);
}

TEST_F(AccountRepositoryTest, PasswordsRoundTripAndABadFormGivesEmptyText) {
    auto& store = Repo();
    const Bytes form = store.EncryptPassword("pw-Пароль");
    EXPECT_EQ(form, PasswordForm("pw-Пароль"));
    EXPECT_EQ(store.DecryptPassword(form), "pw-Пароль");
    // An empty password has an empty form, not an encrypted block, and the next line goes back the
    // same way.
    EXPECT_TRUE(store.EncryptPassword("").empty());
    EXPECT_EQ(store.DecryptPassword({}), "");

    // Twelve bytes are not a whole number of 8-byte blocks. The repository logs this and returns
    // empty text, while the format raises an error for a name form of that length.
    const Bytes twelve(12, 3);
    const Bytes copy = twelve;
    EXPECT_EQ(store.DecryptPassword(twelve), "");
    EXPECT_EQ(twelve, copy);
    EXPECT_TRUE(sink->Contains("Failed to decrypt password"));

    // XOR with 0x00 shows the mask itself and XOR with the mask gives 0x00, so the swapped result
    // means that both bytes are combined with 0xB1. The change is made in place.
    Bytes data{0x00, 0xB1};
    store.XorCredential(data);
    EXPECT_EQ(data, (Bytes{0xB1, 0x00}));
}

TEST_F(AccountRepositoryTest, NeitherPasswordsNorTokensReachTheLog) {
    const std::string password = "pw-for-tests-only";
    auto& store = Repo();
    // The steps from here on pass the password, its form or a token through saving, export, import
    // and decryption, including one decryption that fails and logs.
    store.SaveAccountAsync(Account("user", "User", store.EncryptPassword(password), "9876"));
    store.ExportAccountsAsync(dir / "e.accounts");
    store.ImportAccountsAsync(dir / "e.accounts");
    store.DecryptPassword(Bytes(12, 1));
    store.DecryptPassword(store.GetAccountAsync("user")->PasswordHashed);
    const auto entries = Block();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(sink->Contains(password));
    EXPECT_FALSE(sink->Contains(entries[0].second));
    // Also catches a log line that holds a shortened token, which the check for the whole token
    // would miss.
    EXPECT_FALSE(sink->Contains(entries[0].second.substr(0, 32)));
    EXPECT_FALSE(sink->Contains(TestBlowfishKey));
}

TEST_F(AccountRepositoryTest, ConcurrentCallersSeeAConsistentStore) {
    auto& store = Repo();
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // The thread's number is captured by value, as the loop variable changes while the threads
        // run.
        threads.emplace_back([&, t] {
            try {
                for (int i = 0; i < 15; ++i) {
                    const std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
                    store.SaveAccountAsync(Account(name, name, {}, ""));
                    store.UpdateProcessIdAsync(name, t * 100 + i);
                    for (const auto& account : store.GetAllAccountsAsync()) {
                        // Name and display name were saved equal, so a difference would mean a
                        // half-written account. Ids are t * 100 + i, at most 514, or still 0
                        // before the update, and never negative.
                        if (account->Name != account->DisplayName || account->ProcessId() < 0) failed = true;
                    }
                }
            } catch (...) {
                // An exception that left the thread function would end the whole process, so it is
                // turned into the flag.
                failed = true;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(failed);
    // Six threads with fifteen distinct names each give 90. A lost update would lower the number
    // here, in the file or in the block.
    EXPECT_EQ(store.GetAllAccountsAsync().size(), 90u);
    EXPECT_EQ(Format().Read(file).size(), 90u);
    EXPECT_EQ(Block().size(), 90u);
}

}  // namespace
