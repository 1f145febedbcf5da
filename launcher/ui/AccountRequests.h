#pragma once
// The page's account requests: list, read for editing, add, edit, delete, reorder, the account
// the service made for the player, and import and export through file dialogs. Part of the
// main window, which routes the requests here; the process monitor and the game start push the
// list through HandleGetLocalAccountsAsync too.
//
// The stored password never goes to the page: the edit form gets an empty one, and an edit with
// a blank password keeps the stored one. The page receives fixed texts only; failures are logged.
//
// Threads: the handlers run on workers, at the same time as each other and the process
// monitor (the store serialises its own operations); the dialogs run on the window thread and
// hand the file work to a worker.
#include <memory>
#include <string_view>

#include "launcher/domain/WebMessage.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/infrastructure/persistence/AccountRepository.h"
#include "launcher/platform/IFileDialogs.h"

namespace launcher::ui {

class MainForm;

class AccountRequests {
public:
    static constexpr std::string_view AccountFileFilter = "Account Files (*.accounts)|*.accounts|All files (*.*)|*.*";
    static constexpr std::string_view ExportFileName = "launcher_accounts.accounts";

    // The logger is the main window's.
    AccountRequests(MainForm& form, infrastructure::logging::Logger logger,
                    std::shared_ptr<infrastructure::persistence::AccountRepository> accountRepository,
                    std::shared_ptr<platform::IFileDialogs> fileDialogs);
    AccountRequests(const AccountRequests&) = delete;
    AccountRequests& operator=(const AccountRequests&) = delete;

    // Workers. Each catches its own failures and answers with the fixed texts.
    // Posts "local-accounts" (or the failure result) before it returns: "the list is pushed".
    void HandleGetLocalAccountsAsync();
    void HandleGetLocalAccountForEditAsync(const domain::WebMessage& message);
    void HandleAddLocalAccountAsync(const domain::WebMessage& message);
    // A rename stores the new account before it deletes the old one, so a failed save loses
    // nothing; the list ends the same (the new name at the end, or in the place of the
    // account of that name).
    void HandleEditLocalAccountAsync(const domain::WebMessage& message);
    void HandleDeleteLocalAccountAsync(const domain::WebMessage& message);
    void HandleSwapLocalAccountsAsync(const domain::WebMessage& message);
    // Stores an account the service created, once; never answers.
    void HandleAccountAddedOnBackendAsync(const domain::WebMessage& message);

    // Window thread: the dialog, then the file work on a worker.
    void HandleImportAccounts();
    void HandleExportAccounts();

private:
    void PostListEntries();
    void ImportAccountsAsync(const std::string& path);
    void ExportAccountsAsync(const std::string& path);
    platform::FileDialogOptions DialogOptions(std::string_view proposedName) const;

    MainForm& _form;
    infrastructure::logging::Logger _logger;
    std::shared_ptr<infrastructure::persistence::AccountRepository> _accountRepository;
    std::shared_ptr<platform::IFileDialogs> _fileDialogs;
};

}  // namespace launcher::ui
