/*
 * Holds the account list in memory and keeps its file, the file's backups and the shared memory in
 * step with it. Each public operation takes the lock, loads the list on first use and then works
 * on it. Operations that change stored data end in SaveAccountsAsync, which backs up the old file,
 * prunes old backups, writes the new file and republishes the list. The helper steps take no lock
 * themselves, so they must be called with it held. Account names are compared without regard to
 * case throughout.
 */
#include "launcher/infrastructure/persistence/AccountRepository.h"

#include <algorithm>
#include <ctime>

#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/core/AtomicFile.h"
#include "launcher/core/CaseFolding.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/communication/AuthDataGenerator.h"
#include "launcher/infrastructure/ini/RegularFile.h"
#include "launcher/infrastructure/persistence/OwnerOnlyFolder.h"
#include "launcher/platform/PlatformDefaults.h"

namespace launcher::infrastructure::persistence {

namespace fs = std::filesystem;
using application::configuration::ProjectConfig;
using communication::AuthDataGenerator;

namespace {

// Links are followed here, so a link to a regular file counts. An empty path or a failed lookup
// gives false.
bool IsFile(const fs::path& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// Whether anything stands at the path, a link (followed nowhere) included.
bool Exists(const fs::path& path) {
    // A dangling link counts as present, and so does a path that cannot be examined, because its
    // type is then none rather than not_found. Loading then reports an error instead of treating
    // the store as new.
    std::error_code ec;
    return !path.empty() && fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// The store's own files are read only as what they must be: the user's regular files, never
// through a link that could lead out of the data folder.
const ini::RegularFile::Rules& StoreFileRules() {
    static const ini::RegularFile::Rules rules = ini::RegularFile::OwnStoreFile();
    return rules;
}

// True when the file starts with a version this reader knows (2 or 3).
bool HasReadableVersion(const fs::path& path) {
    // The reader returns an empty list both for a file without accounts and for an unsupported
    // version; looking at the first four bytes again tells the two apart.
    ini::RegularFile file = ini::RegularFile::Open(path, StoreFileRules());
    unsigned char b[4] = {};
    std::size_t got = 0;
    // One read may deliver fewer bytes than asked for, so it repeats until all four are there.
    while (got < sizeof b) {
        const std::size_t count = file.Read({reinterpret_cast<char*>(b) + got, sizeof b - got});
        if (count == 0) return true;  // too short to be another version
        got += count;
    }
    // The version is a big-endian int32: 00 00 00 03 is accepted, 00 00 00 04 is not.
    return b[0] == 0 && b[1] == 0 && b[2] == 0 && (b[3] == 2 || b[3] == 3);
}

// "<name>.*.bak" matched exactly (case-sensitive, as names are on this system).
bool IsBackupName(const std::string& candidate, const std::string& fileName) {
    // The length test stops prefix and suffix from sharing a dot. "launcher.bin.bak" starts with
    // "launcher.bin." and ends with ".bak", but its 16 characters are fewer than 13 + 4, so it is
    // no backup.
    const std::string prefix = fileName + ".";
    return candidate.size() >= prefix.size() + 4 && candidate.starts_with(prefix) && candidate.ends_with(".bak");
}

}  // namespace

AccountRepository::AccountRepository(logging::Logger logger,
                                     std::shared_ptr<communication::SharedMemoryManager> sharedMemory,
                                     std::optional<fs::path> accountsFilePath)
    : AccountRepository(std::move(logger), std::move(sharedMemory), Options{std::move(accountsFilePath), {}, {}, {}, {}}) {}

// Each option left empty falls back to the installation's default. The format object is built from
// the credentials and the logger, so those two members must be declared before it.
AccountRepository::AccountRepository(logging::Logger logger,
                                     std::shared_ptr<communication::SharedMemoryManager> sharedMemory, Options options)
    : _logger(std::move(logger)),
      _accountsFilePath(options.AccountsFilePath ? *options.AccountsFilePath : ProjectConfig::AccountCredentialsPath()),
      _oldLauncherFilePath(options.OldLauncherFilePath ? *options.OldLauncherFilePath
                                                       : ProjectConfig::OldLauncherAccountCredentialsPath()),
      _credentials(std::make_shared<const AccountCredentials>(
          options.Credentials ? std::move(*options.Credentials) : AccountCredentials::FromProjectConfig())),
      _sharedMemory(std::move(sharedMemory)),
      _adapters(options.Adapters ? std::move(options.Adapters) : platform::PlatformDefaults::NetworkAdapters()),
      _clock(options.Clock ? std::move(options.Clock) : [] { return std::chrono::system_clock::now(); }),
      _format(_credentials, _logger) {
    // Missing keys do not stop construction. A later save raises in Serialize, before the accounts
    // file is replaced.
    if (!_credentials->IsConfigured()) {
        _logger.Error("Account credential keys are not configured: stored accounts can be neither read nor written");
    }
    OwnerOnlyFolder::CreateFor(_accountsFilePath, _logger);
}

fs::path AccountRepository::UnreadableCopyPath(const fs::path& accountsFile,
                                              std::chrono::system_clock::time_point time) {
    // The stamp is cut out of the backup name so that both kinds of copy share one time format.
    // For "launcher.bin" the first 13 characters are skipped, and the next 15 are eight date
    // digits, an underscore and six time digits.
    const std::string backup = BackupPath(accountsFile, time).string();
    // "<file>.unreadable-yyyyMMdd_HHmmss": outside the backups' pattern, so never pruned.
    const std::string stamp = backup.substr(accountsFile.string().size() + 1, 15);
    return fs::path(accountsFile.string() + ".unreadable-" + stamp);
}

fs::path AccountRepository::BackupPath(const fs::path& accountsFile, std::chrono::system_clock::time_point time) {
    // The stamp is local time with a resolution of one second, so two calls within the same second
    // give the same path.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    return fs::path(accountsFile.string() + "." + stamp + ".bak");
}

// Returns end() when no name matches. The iterator is valid only until the list grows or shrinks.
AccountList::iterator AccountRepository::FindFirst(std::string_view accountName) {
    return std::find_if(_accounts.begin(), _accounts.end(), [&](const auto& account) {
        return core::CaseFolding::EqualsIgnoreCase(account->Name, accountName);
    });
}

// ---- the file format -------------------------------------------------------------------------

AccountList AccountRepository::LoadAccountsFromFileAsync(const fs::path& path, const core::CancellationToken& token) const {
    // Uses the reader's default rules, which suit the old launcher's file and files picked for
    // import. The store's own file is read with StoreFileRules instead.
    return _format.Read(path, token);
}

void AccountRepository::SaveAccountsToPathAsync(const fs::path& path, const AccountList& accounts,
                                                const core::CancellationToken& token) const {
    _format.Write(path, accounts, token);
}

void AccountRepository::XorCredential(std::span<std::uint8_t> data) const { _credentials->XorCredential(data); }

std::vector<std::uint8_t> AccountRepository::EncryptPassword(std::string_view password) const {
    // An empty password is kept as an empty form without being encrypted, and DecryptPassword
    // turns it back into an empty string.
    if (password.empty()) return {};
    return _credentials->EncryptPassword(password);
}

std::string AccountRepository::DecryptPassword(std::span<const std::uint8_t> passwordHashed) const {
    if (passwordHashed.empty()) return {};
    // A failure gives the same empty string as an absent password; only the log tells them apart.
    try {
        return _credentials->DecryptPassword(passwordHashed);
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Failed to decrypt password");
        return {};
    }
}

// ---- steps run inside the lock ---------------------------------------------------------------

void AccountRepository::KeepUnreadableCopy() noexcept {
    // Declared outside the try block so that the fallback below can see whether a target path was
    // ever built. The function is noexcept because it runs inside a catch block whose original
    // exception must still be rethrown.
    fs::path copy;
    try {
        copy = UnreadableCopyPath(_accountsFilePath, _clock());
        // A successful copy leaves the original in place, so this path ends here and nothing is
        // renamed.
        core::AtomicFile::WriteAllBytes(copy, ini::RegularFile::ReadAllBytes(_accountsFilePath, StoreFileRules()), 0600);
        _logger.Warning("Kept a copy of the unreadable accounts file: {Path}", copy.string());
        return;
    } catch (const std::exception& ex) {
        _logger.Warning(ex, "Failed to keep a copy of the unreadable accounts file");
    }
    // What may not be read (a link, another user's file) is moved aside unread, so that the
    // next save neither follows it nor replaces it for good. A folder or FIFO stays: it is no
    // accounts file, and the save that cannot replace it says so.
    std::error_code ec;
    // The type is that of the link itself, and the rename below likewise moves the link and not
    // what it points to.
    const fs::file_type type = fs::symlink_status(_accountsFilePath, ec).type();
    if (copy.empty() || (type != fs::file_type::symlink && type != fs::file_type::regular)) return;
    fs::rename(_accountsFilePath, copy, ec);
    if (!ec) _logger.Warning("Moved the unreadable accounts file aside: {Path}", copy.string());
}

// Runs once per repository. A failure is logged rather than thrown and still marks the list as
// loaded, so later operations go on with whatever is in memory. That is why the unreadable file is
// copied or moved aside first: the next save would replace it.
void AccountRepository::LoadAccountsIfNeededAsync(const core::CancellationToken& token) {
    if (_isInitialized) return;
    try {
        if (Exists(_accountsFilePath)) {
            try {
                // The assignment happens only after the whole file has been read, so a failed read
                // leaves the list unchanged.
                _accounts = _format.Read(_accountsFilePath, StoreFileRules(), token);
            } catch (const std::exception&) {
                KeepUnreadableCopy();
                throw;
            }
            // A file of another version is an empty answer, and the next save replaces it.
            if (_accounts.empty() && !HasReadableVersion(_accountsFilePath)) KeepUnreadableCopy();
            _logger.Information("Loaded {Count} accounts from binary format", static_cast<std::int64_t>(_accounts.size()));
        }
        // The old launcher is consulted when there is no accounts file, when it holds no accounts
        // and when its version is unsupported. A read that raised never gets here, because the
        // rethrow leaves the outer try block.
        if (_accounts.empty()) {
            const std::int32_t imported = TryImportFromOldLauncherAsync(token);
            if (imported > 0) {
                _logger.Information("Auto-imported {Count} accounts from old launcher", imported);
                // If this save fails, the outer handler logs it and the imported accounts stay in
                // memory.
                SaveAccountsAsync(token);
            }
        }
        // Needed for a plain load, which saves nothing and would otherwise leave the shared memory
        // without the list.
        UpdateSharedMemory();
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Failed to load accounts from {Path}", _accountsFilePath.string());
    }
    _isInitialized = true;
}

std::int32_t AccountRepository::TryImportFromOldLauncherAsync(const core::CancellationToken& token) {
    _logger.Information("Checking old launcher file at: {Path}", _oldLauncherFilePath.string());
    if (!IsFile(_oldLauncherFilePath)) return 0;
    std::int32_t added = 0;
    try {
        _logger.Information("Found old launcher file, importing accounts...");
        for (auto& account : LoadAccountsFromFileAsync(_oldLauncherFilePath, token)) {
            // Accounts added earlier in this loop are searched too, so "Anna" followed by "anna"
            // in the old file adds only the first.
            if (FindFirst(account->Name) != _accounts.end()) {
                _logger.Debug("Account {Name} already exists, skipping", account->Name);
                continue;
            }
            // Logged before the move, after which the pointer is null.
            _logger.Information("Imported account: {Name}", account->Name);
            _accounts.push_back(std::move(account));
            ++added;
        }
    } catch (const std::exception& ex) {
        _logger.Warning(ex, "Failed to import accounts from old launcher");
        return 0;
    }
    return added;
}

void AccountRepository::CreateBackup() {
    const fs::path backup = BackupPath(_accountsFilePath, _clock());
    // The bytes are copied rather than the file renamed, so the current file stays in place until
    // the new one replaces it. A link at the path is refused by the rules and raises, which
    // SaveAccountsAsync turns into a warning.
    core::AtomicFile::WriteAllBytes(backup, ini::RegularFile::ReadAllBytes(_accountsFilePath, StoreFileRules()), 0600);
    // Pruning orders backups by last-write time, which must be that of the save they copy.
    fs::last_write_time(backup, fs::last_write_time(_accountsFilePath));
    _logger.Information("Created backup of accounts file: {BackupPath}", backup.string());
}

void AccountRepository::CleanOldBackups() {
    const fs::path folder = _accountsFilePath.parent_path();
    // A bare file name has no parent folder to list, so nothing is pruned.
    if (folder.empty()) return;
    try {
        const std::string fileName = _accountsFilePath.filename().string();
        std::vector<std::pair<fs::file_time_type, fs::path>> backups;
        // Candidates are collected before anything is deleted, so the folder is not changed while
        // it is being listed.
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (!IsBackupName(entry.path().filename().string(), fileName)) continue;
            // A link at a backup name is none of the store's backups (its time would be that of
            // whatever it leads to).
            std::error_code ec;
            if (entry.symlink_status(ec).type() != fs::file_type::regular) continue;
            backups.emplace_back(fs::last_write_time(entry.path()), entry.path());
        }
        if (backups.size() <= MaxBackups) return;
        // Newest first, so the entries from index MaxBackups onward are the oldest. If the limit
        // were 5, seven backups would lose those at indices 5 and 6.
        std::stable_sort(backups.begin(), backups.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t i = MaxBackups; i < backups.size(); ++i) {
            const std::string file = backups[i].second.string();
            // Each deletion has its own handler, so one file that cannot be removed does not keep
            // the rest.
            try {
                fs::remove(backups[i].second);
                _logger.Debug("Deleted old backup: {File}", file);
            } catch (const std::exception& ex) {
                _logger.Warning(ex, "Failed to delete old backup: {File}", file);
            }
        }
    } catch (const std::exception& ex) {
        _logger.Warning(ex, "Failed to clean old backups");
    }
}

// The caller must hold the lock and have changed the list already. A failed write is logged and
// rethrown, so the operation reports it, while the change remains in memory.
void AccountRepository::SaveAccountsAsync(const core::CancellationToken& token) {
    try {
        OwnerOnlyFolder::CreateFor(_accountsFilePath, _logger);
        if (Exists(_accountsFilePath)) {
            try {
                // The backup comes before the pruning so that it is counted among those kept. If
                // it fails, no older backup is deleted either, and the save still goes ahead.
                CreateBackup();
                CleanOldBackups();
            } catch (const std::exception& ex) {
                _logger.Warning(ex, "Failed to create backup of accounts file, continuing with save");
            }
        }
        SaveAccountsToPathAsync(_accountsFilePath, _accounts, token);
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Failed to save accounts to {Path}", _accountsFilePath.string());
        throw;
    }
    _logger.Information("Saved {Count} accounts to Qt binary format", static_cast<std::int64_t>(_accounts.size()));
    // Reached only after a successful write, so a failed save does not publish its list.
    UpdateSharedMemory();
}

void AccountRepository::UpdateSharedMemory() {
    try {
        // Without a shared memory manager, publishing is simply switched off.
        if (!_sharedMemory) return;
        std::vector<communication::SharedMemoryManager::Entry> entries;
        entries.reserve(_accounts.size());
        for (const auto& account : _accounts) {
            // The key getters raise when the keys are not configured, which ends in the warning
            // below. All entries are built before ShareAccounts is called, so a failure on one
            // account publishes nothing. An empty list asks for no keys and is passed on as empty.
            entries.emplace_back(account->DisplayName,
                                 AuthDataGenerator::GetAuthString(account->Name, account->PasswordHashed, account->Pin,
                                                                  account->ServerId, account->CharacterNumber,
                                                                  _credentials->XorKey1(), _credentials->XorKey2(), "",
                                                                  _credentials->BlowfishKey(), *_adapters));
        }
        _sharedMemory->ShareAccounts(entries);
    } catch (const std::exception& ex) {
        // Only a warning, because the accounts have already been loaded or saved by then and that
        // result must stand.
        _logger.Warning(ex, "Failed to update shared memory");
    }
}

// ---- operations ------------------------------------------------------------------------------

AccountSnapshot AccountRepository::GetAllAccountsAsync(const core::CancellationToken& token) {
    // The token can cancel the wait for the lock. The guard is held until the return value has
    // been built, so no other operation changes the list during the copy.
    auto guard = _lock.Acquire(token);
    LoadAccountsIfNeededAsync(token);
    return AccountSnapshot(_accounts.begin(), _accounts.end());
}

std::shared_ptr<const domain::Account> AccountRepository::GetAccountAsync(std::string_view accountName,
                                                                          const core::CancellationToken& token) {
    auto guard = _lock.Acquire(token);
    LoadAccountsIfNeededAsync(token);
    const auto it = FindFirst(accountName);
    // The caller shares the stored object, so a later UpdateProcessIdAsync shows through the
    // returned pointer. An unknown name gives null.
    return it == _accounts.end() ? nullptr : *it;
}

void AccountRepository::SaveAccountAsync(domain::Account account, const core::CancellationToken& token) {
    auto guard = _lock.Acquire(token);
    LoadAccountsIfNeededAsync(token);
    // Checked before the list changes. An oversized account left in the list would make every
    // later save fail in Serialize.
    AccountFileFormat::CheckStorable(account);
    auto stored = std::make_shared<domain::Account>(std::move(account));
    // A match has its pointer replaced at the same position. Callers still holding the earlier
    // pointer keep the old values, and the order of the list is preserved.
    const auto it = FindFirst(stored->Name);
    if (it != _accounts.end()) {
        *it = stored;
        _logger.Information("Updated account {Name}", stored->Name);
    } else {
        _accounts.push_back(stored);
        _logger.Information("Added new account {Name}", stored->Name);
    }
    SaveAccountsAsync(token);
}

void AccountRepository::UpdateProcessIdAsync(std::string_view accountName, std::int64_t processId,
                                             const core::CancellationToken& token) {
    auto guard = _lock.Acquire(token);
    LoadAccountsIfNeededAsync(token);
    const auto it = FindFirst(accountName);
    // Changes memory only, since the file format has no field for the process id. An unknown name
    // is ignored.
    if (it != _accounts.end()) (*it)->SetProcessId(processId);
}

void AccountRepository::DeleteAccountAsync(std::string_view accountName, const core::CancellationToken& token) {
    auto guard = _lock.Acquire(token);
    LoadAccountsIfNeededAsync(token);
    // Removes every match, not just the first, because loading the store's own file does not
    // filter out duplicate names.
    const auto removed = std::erase_if(_accounts, [&](const auto& account) {
        return core::CaseFolding::EqualsIgnoreCase(account->Name, accountName);
    });
    // With nothing removed there is no save, and so no needless backup.
    if (removed == 0) return;
    _logger.Information("Deleted account {Name}", std::string(accountName));
    SaveAccountsAsync(token);
}

void AccountRepository::SwapAccountsAsync(std::int32_t index1, std::int32_t index2, const core::CancellationToken& token) {
    auto guard = _lock.Acquire(token);
    LoadAccountsIfNeededAsync(token);
    // Widened to a signed 64-bit value so that a negative index compares correctly. With three
    // accounts, 0 to 2 are valid, and -1 or 3 raises before anything is swapped.
    const auto count = static_cast<std::int64_t>(_accounts.size());
    if (index1 < 0 || index1 >= count || index2 < 0 || index2 >= count) {
        throw core::ArgumentOutOfRangeError(
            "index1", "Invalid account indices: " + std::to_string(index1) + ", " + std::to_string(index2));
    }
    std::swap(_accounts[static_cast<std::size_t>(index1)], _accounts[static_cast<std::size_t>(index2)]);
    _logger.Debug("Swapped accounts at indices {Index1} and {Index2}", index1, index2);
    SaveAccountsAsync(token);
}

void AccountRepository::ExportAccountsAsync(const fs::path& filePath, const core::CancellationToken& token) {
    auto guard = _lock.Acquire(token);
    LoadAccountsIfNeededAsync(token);
    // Writes straight to the chosen path: no backup is made and the shared memory is not touched.
    // Names and passwords stay encrypted with this installation's keys, so the export can be read
    // only where the same keys are configured.
    SaveAccountsToPathAsync(filePath, _accounts, token);
    _logger.Information("Exported {Count} accounts to {Path}", static_cast<std::int64_t>(_accounts.size()),
                        filePath.string());
}

std::int32_t AccountRepository::ImportAccountsAsync(const fs::path& filePath, const core::CancellationToken& token) {
    auto guard = _lock.Acquire(token);
    LoadAccountsIfNeededAsync(token);
    const AccountList read = LoadAccountsFromFileAsync(filePath, token);

    // New accounts are gathered apart from the list, so a refused record leaves the store as it
    // was.
    AccountList added;
    for (const auto& account : read) {
        const auto known = [&](const auto& other) {
            return core::CaseFolding::EqualsIgnoreCase(other->Name, account->Name);
        };
        // Both lists are searched, which also drops repeats within the file. If the store holds
        // "b" and the file holds "A", "a" and "B", only "A" is added and the result is 1.
        if (std::any_of(_accounts.begin(), _accounts.end(), known) || std::any_of(added.begin(), added.end(), known)) {
            continue;
        }
        // All or nothing: an account the file cannot hold again refuses the whole import.
        AccountFileFormat::CheckStorable(*account);
        added.push_back(account);
    }
    // The first change to the list, made once every record has passed. New accounts follow the
    // existing ones in file order.
    _accounts.insert(_accounts.end(), added.begin(), added.end());
    if (!read.empty()) {
        SaveAccountsAsync(token);
        _logger.Information("Imported {Count} accounts from {Path}", static_cast<std::int64_t>(read.size()),
                            filePath.string());
    }
    return static_cast<std::int32_t>(added.size());
}

}  // namespace launcher::infrastructure::persistence
