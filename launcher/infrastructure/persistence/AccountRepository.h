#pragma once
// The one store of the player's game accounts ("launcher.bin" in the per-user data folder).
// Loaded once on first use; every change rewrites the whole file (atomically, mode 0600) after
// a timestamped backup, and republishes the accounts with their tokens to the shared block.
// Every ...Async operation takes the store's one-slot lock (not re-entrant) for its whole run.
// The store's own files are read only when they are the user's regular files: a link at
// "launcher.bin" is never followed. Imports read any regular file, and a FIFO, device or folder
// is refused before the lock could wait on it.
//
// Accounts handed out are the stored objects, read-only: a change replaces the object, and
// only the run-time process id (atomic) changes in place.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/core/CancellationToken.h"
#include "launcher/core/SemaphoreSlim.h"
#include "launcher/domain/Account.h"
#include "launcher/infrastructure/communication/SharedMemoryManager.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/infrastructure/persistence/AccountCredentials.h"
#include "launcher/infrastructure/persistence/AccountFileFormat.h"
#include "launcher/platform/INetworkAdapters.h"

namespace launcher::infrastructure::persistence {

using AccountSnapshot = std::vector<std::shared_ptr<const domain::Account>>;

class AccountRepository {
public:
    static constexpr std::string_view LogCategory = "Launcher.Infrastructure.Persistence.AccountRepository";
    static constexpr std::size_t MaxBackups = 15;

    struct Options {
        // Default: ProjectConfig::AccountCredentialsPath().
        std::optional<std::filesystem::path> AccountsFilePath;
        // Default: the installation's keys (ProjectConfig).
        std::optional<AccountCredentials> Credentials;
        // Default: ProjectConfig::OldLauncherAccountCredentialsPath() (empty: no import).
        std::optional<std::filesystem::path> OldLauncherFilePath;
        // Default: the machine's adapters (the tokens' mask).
        std::shared_ptr<const platform::INetworkAdapters> Adapters;
        // Default: the system clock (names the backups).
        std::function<std::chrono::system_clock::time_point()> Clock;
    };

    // Creates the folder of the file (owner-only) when it has one.
    AccountRepository(logging::Logger logger, std::shared_ptr<communication::SharedMemoryManager> sharedMemory,
                      std::optional<std::filesystem::path> accountsFilePath = std::nullopt);
    AccountRepository(logging::Logger logger, std::shared_ptr<communication::SharedMemoryManager> sharedMemory,
                      Options options);
    AccountRepository(const AccountRepository&) = delete;
    AccountRepository& operator=(const AccountRepository&) = delete;

    AccountSnapshot GetAllAccountsAsync(const core::CancellationToken& token = {});
    // The first account whose name matches ignoring case, or null.
    std::shared_ptr<const domain::Account> GetAccountAsync(std::string_view accountName,
                                                           const core::CancellationToken& token = {});
    // Replaces the first account of the same name in place, or appends. Raises ArgumentError,
    // before anything changes, for an account whose fields the file cannot hold.
    void SaveAccountAsync(domain::Account account, const core::CancellationToken& token = {});
    void UpdateProcessIdAsync(std::string_view accountName, std::int64_t processId,
                              const core::CancellationToken& token = {});
    void DeleteAccountAsync(std::string_view accountName, const core::CancellationToken& token = {});
    // Raises ArgumentOutOfRangeError "Invalid account indices: i1, i2" for a position outside.
    void SwapAccountsAsync(std::int32_t index1, std::int32_t index2, const core::CancellationToken& token = {});
    void ExportAccountsAsync(const std::filesystem::path& filePath, const core::CancellationToken& token = {});
    // The number of accounts added. A read failure changes nothing and is raised.
    std::int32_t ImportAccountsAsync(const std::filesystem::path& filePath, const core::CancellationToken& token = {});

    // No lock: the key material is fixed at construction.
    std::vector<std::uint8_t> EncryptPassword(std::string_view password) const;
    // The empty text (with the error logged) for a form that does not decrypt.
    std::string DecryptPassword(std::span<const std::uint8_t> passwordHashed) const;
    void XorCredential(std::span<std::uint8_t> data) const;

    // The file format, used under the store's lock only.
    AccountList LoadAccountsFromFileAsync(const std::filesystem::path& path, const core::CancellationToken& token) const;
    void SaveAccountsToPathAsync(const std::filesystem::path& path, const AccountList& accounts,
                                 const core::CancellationToken& token) const;

    const std::filesystem::path& AccountsFilePath() const noexcept { return _accountsFilePath; }
    // "<full path>.yyyyMMdd_HHmmss.bak" in local time.
    static std::filesystem::path BackupPath(const std::filesystem::path& accountsFile,
                                            std::chrono::system_clock::time_point time);

    // "<full path>.unreadable-yyyyMMdd_HHmmss": the copy kept of a file that could not be loaded
    // (or is of another version), which the next save would otherwise replace for good. What
    // the store may not read (a link, another user's file) is moved there unread instead.
    static std::filesystem::path UnreadableCopyPath(const std::filesystem::path& accountsFile,
                                                    std::chrono::system_clock::time_point time);

private:
    void KeepUnreadableCopy() noexcept;
    void LoadAccountsIfNeededAsync(const core::CancellationToken& token);
    std::int32_t TryImportFromOldLauncherAsync(const core::CancellationToken& token);
    void SaveAccountsAsync(const core::CancellationToken& token);
    void CreateBackup();
    void CleanOldBackups();
    void UpdateSharedMemory();
    AccountList::iterator FindFirst(std::string_view accountName);

    logging::Logger _logger;
    std::filesystem::path _accountsFilePath;
    std::filesystem::path _oldLauncherFilePath;
    std::shared_ptr<const AccountCredentials> _credentials;
    std::shared_ptr<communication::SharedMemoryManager> _sharedMemory;
    std::shared_ptr<const platform::INetworkAdapters> _adapters;
    std::function<std::chrono::system_clock::time_point()> _clock;
    AccountFileFormat _format;
    AccountList _accounts;
    bool _isInitialized = false;
    core::SemaphoreSlim _lock{1, 1};
};

}  // namespace launcher::infrastructure::persistence
