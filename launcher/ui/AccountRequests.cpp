/*
 * Answers the web page's requests about local accounts: list, read for editing, add, edit, delete,
 * swap, import and export. A handler checks the message's fields, calls the account repository and
 * sends its answer through the form; changes to the accounts are followed by a fresh list.
 * Exceptions are logged and, in most handlers, turned into a short failure message without the
 * details. Despite their names the Async calls are used as plain calls, whose results are ready on
 * the next line. Import and export first show a file dialog and then leave the file work to the
 * form's pool.
 */
#include "launcher/ui/AccountRequests.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "launcher/core/CaseFolding.h"
#include "launcher/core/Errors.h"
#include "launcher/core/WhiteSpace.h"
#include "launcher/domain/Account.h"
#include "launcher/domain/HostMessageFactory.h"
#include "launcher/domain/LocalAccountOperationResultMessage.h"
#include "launcher/domain/LocalAccountsListMessage.h"
#include "launcher/platform/FileDialogFilter.h"
#include "launcher/ui/MainForm.h"
#include "launcher/ui/RequestLogText.h"

namespace launcher::ui {
namespace {

using domain::LocalAccountOperationResultMessage;

// Covers both an absent field and one of white space alone. The handlers rely on it before they
// dereference a field; the value itself is passed on untrimmed.
bool IsBlank(const std::optional<std::string>& text) { return !text || core::WhiteSpace::Trim(*text).empty(); }

LocalAccountOperationResultMessage Succeeded(std::optional<std::string> accountName = std::nullopt) {
    return LocalAccountOperationResultMessage{.Success = true, .AccountName = std::move(accountName)};
}

LocalAccountOperationResultMessage Failed(std::string error) {
    return LocalAccountOperationResultMessage{.Success = false, .Error = std::move(error)};
}

// The dialog may move the working folder; the launcher's relative paths rely on it.
class WorkingFolderKept {
public:
    // The call belongs in the body: _error is declared after _folder, so an initializer of _folder
    // would write to _error before it is constructed.
    WorkingFolderKept() { _folder = std::filesystem::current_path(_error); }
    ~WorkingFolderKept() {
        std::error_code ignored;
        // With no folder read there is nothing to go back to. The error_code overload keeps a
        // failed return from throwing out of the destructor.
        if (!_error) std::filesystem::current_path(_folder, ignored);
    }
    // A copy would set the process-wide folder a second time, at the end of its own life.
    WorkingFolderKept(const WorkingFolderKept&) = delete;
    WorkingFolderKept& operator=(const WorkingFolderKept&) = delete;

private:
    std::filesystem::path _folder;
    std::error_code _error;
};

}  // namespace

AccountRequests::AccountRequests(MainForm& form, infrastructure::logging::Logger logger,
                                 std::shared_ptr<infrastructure::persistence::AccountRepository> accountRepository,
                                 std::shared_ptr<platform::IFileDialogs> fileDialogs)
    : _form(form),
      _logger(std::move(logger)),
      _accountRepository(std::move(accountRepository)),
      _fileDialogs(std::move(fileDialogs)) {}

// Has no catch of its own, so that each caller decides which failure the page is told about. The
// message is sent only after all entries are built; a failure halfway sends no partial list.
void AccountRequests::PostListEntries() {
    const auto accounts = _accountRepository->GetAllAccountsAsync();
    domain::LocalAccountsListMessage message;
    message.Accounts.reserve(accounts.size());
    // Whether an account's process runs is known to the form, not to the repository, so the
    // factory gets this as a callback.
    const auto isRunning = [this](std::int64_t processId) { return _form.IsProcessRunning(processId); };
    for (const auto& account : accounts)
        message.Accounts.push_back(domain::HostMessageFactory::ToListEntry(*account, isRunning));
    _form.SendMessageToWeb(message);
}

void AccountRequests::HandleGetLocalAccountsAsync() {
    try {
        PostListEntries();
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error getting local accounts");
        _form.SendMessageToWeb(Failed("Failed to load accounts"));
    }
}

// The page gets one answer: the account's data for editing, or a failure that says why there is
// none.
void AccountRequests::HandleGetLocalAccountForEditAsync(const domain::WebMessage& message) {
    try {
        if (IsBlank(message.AccountName)) {
            _form.SendMessageToWeb(Failed("Account name is required"));
            return;
        }
        const auto account = _accountRepository->GetAccountAsync(*message.AccountName);
        if (!account) {
            _form.SendMessageToWeb(Failed("Account not found"));
            return;
        }
        _form.SendMessageToWeb(domain::HostMessageFactory::ForEdit(*account));
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error getting local account for edit");
        _form.SendMessageToWeb(Failed("Failed to load account data"));
    }
}

void AccountRequests::HandleAddLocalAccountAsync(const domain::WebMessage& message) {
    try {
        // Adding needs all three fields, while editing can do without a password and a display
        // name.
        if (IsBlank(message.AccountName) || IsBlank(message.Password) || IsBlank(message.DisplayName)) {
            _form.SendMessageToWeb(Failed("Account name, password and description are required"));
            return;
        }
        auto passwordHashed = _accountRepository->EncryptPassword(*message.Password);
        _accountRepository->SaveAccountAsync(domain::Account(*message.AccountName, *message.DisplayName,
                                                             std::move(passwordHashed), message.Pin.value_or(""),
                                                             message.ServerId, message.CharacterNumber));
        _form.SendMessageToWeb(Succeeded());
        // This has its own catch. If the list fails after a successful save, the page gets the
        // success first and then "Failed to load accounts", not "Failed to add account".
        HandleGetLocalAccountsAsync();
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error adding local account");
        _form.SendMessageToWeb(Failed("Failed to add account"));
    }
}

void AccountRequests::HandleEditLocalAccountAsync(const domain::WebMessage& message) {
    try {
        if (IsBlank(message.OriginalName) || IsBlank(message.AccountName)) {
            _form.SendMessageToWeb(Failed("Original name and account name are required"));
            return;
        }
        const std::string& originalName = *message.OriginalName;
        const std::string& accountName = *message.AccountName;
        const auto stored = _accountRepository->GetAccountAsync(originalName);
        if (!stored) {
            _form.SendMessageToWeb(Failed("Account not found"));
            return;
        }
        // A blank password means "keep the old one", so the stored encrypted bytes are taken over
        // as they are and not encrypted again. This is the only field taken from the stored
        // account; the others come from the message.
        std::vector<std::uint8_t> passwordHashed =
            IsBlank(message.Password) ? stored->PasswordHashed : _accountRepository->EncryptPassword(*message.Password);
        // The display name falls back to the account name only when it is absent; a blank one is
        // kept.
        _accountRepository->SaveAccountAsync(domain::Account(accountName, message.DisplayName.value_or(accountName),
                                                             std::move(passwordHashed), message.Pin.value_or(""),
                                                             message.ServerId, message.CharacterNumber));
        // The new entry is saved before the old one goes, so a failed save leaves the original in
        // place. Renaming "Bob" to "Rob" deletes "Bob"; changing only the letter case, "Bob" to
        // "bob", deletes nothing.
        if (!core::CaseFolding::EqualsIgnoreCase(originalName, accountName))
            _accountRepository->DeleteAccountAsync(originalName);
        _form.SendMessageToWeb(Succeeded());
        HandleGetLocalAccountsAsync();
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error editing local account");
        _form.SendMessageToWeb(Failed("Failed to edit account"));
    }
}

void AccountRequests::HandleDeleteLocalAccountAsync(const domain::WebMessage& message) {
    try {
        if (IsBlank(message.AccountName)) {
            _form.SendMessageToWeb(Failed("Account name is required"));
            return;
        }
        // There is no lookup first, unlike in editing: the success sent next means that the
        // repository did not throw.
        _accountRepository->DeleteAccountAsync(*message.AccountName);
        _form.SendMessageToWeb(Succeeded());
        HandleGetLocalAccountsAsync();
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error deleting local account");
        _form.SendMessageToWeb(Failed("Failed to delete account"));
    }
}

void AccountRequests::HandleSwapLocalAccountsAsync(const domain::WebMessage& message) {
    try {
        // Tests whether the indices are present, not their values, so index 0 is accepted. Their
        // range is not checked here.
        if (!message.Index1 || !message.Index2) {
            _form.SendMessageToWeb(Failed("Both indices are required"));
            return;
        }
        _accountRepository->SwapAccountsAsync(*message.Index1, *message.Index2);
        // The new list is itself the answer, with no separate success message. Since
        // PostListEntries is called directly, a failure to build the list is reported as a failed
        // swap.
        PostListEntries();
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error swapping local accounts");
        _form.SendMessageToWeb(Failed("Failed to swap accounts"));
    }
}

void AccountRequests::HandleAccountAddedOnBackendAsync(const domain::WebMessage& message) {
    try {
        // This handler tells the page nothing about a skipped or failed request: missing fields, a
        // known account and exceptions all end without a message. Only a saved account leads to a
        // new list.
        if (IsBlank(message.AccountName) || IsBlank(message.Password)) return;
        const std::string& accountName = *message.AccountName;
        // An account already stored locally is left untouched, so its password and Pin are not
        // replaced by those of the message.
        if (_accountRepository->GetAccountAsync(accountName)) return;
        // The name comes from a page message, so both log lines use its escaped form; the account
        // is saved under the name as received.
        const auto logged = RequestLogText::Escape(accountName);
        _logger.Information("Adding account {AccountName} to local accounts", logged);
        _accountRepository->SaveAccountAsync(domain::Account(accountName, message.DisplayName.value_or(accountName),
                                                             _accountRepository->EncryptPassword(*message.Password),
                                                             message.Pin.value_or(""), -1, -1));
        _logger.Information("Successfully added account {AccountName} to local accounts", logged);
        HandleGetLocalAccountsAsync();
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error handling account added on backend");
    }
}

// ---- Import and export ----

platform::FileDialogOptions AccountRequests::DialogOptions(std::string_view proposedName) const {
    platform::FileDialogOptions options;
    // Both dialogs share this filter; import proposes an empty name, export proposes
    // ExportFileName.
    options.Filters = platform::FileDialogFilter::Parse(AccountFileFilter);
    options.ProposedName = std::string(proposedName);
    return options;
}

void AccountRequests::HandleImportAccounts() {
    try {
        platform::FileDialogResult chosen;
        {
            // The inner block ends this object's life right after the dialog, so the working
            // folder is back before the import is queued.
            WorkingFolderKept folder;
            chosen = _fileDialogs->ShowOpen(DialogOptions({}));
        }
        // Thrown only to reach the catch below, which logs the reason; the page is not told. An
        // outcome that is neither Failed nor Chosen ends quietly on the next line.
        if (chosen.Kind == platform::FileDialogResult::Outcome::Failed) throw core::InvalidOperationError(chosen.Reason);
        if (chosen.Kind != platform::FileDialogResult::Outcome::Chosen) return;
        // The path is copied into the task because chosen ends with this method. The task also
        // holds this, so the object must live until the task has run.
        _form.RunOnPool([this, path = chosen.Path] { ImportAccountsAsync(path); });
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error showing import dialog");
    }
}

// Run as a pool task, it reports its own failures instead of leaving them to the dialog handler.
void AccountRequests::ImportAccountsAsync(const std::string& path) {
    try {
        const std::int32_t count = _accountRepository->ImportAccountsAsync(path);
        HandleGetLocalAccountsAsync();
        // The result message has no field of its own for the count here: the text, such as
        // "Imported 3 accounts", travels in AccountName. It follows the new list, whereas adding
        // and editing send the result first.
        _form.SendMessageToWeb(Succeeded("Imported " + std::to_string(count) + " accounts"));
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Failed to import accounts from {Path}", path);
        _form.SendMessageToWeb(Failed("Failed to import accounts"));
    }
}

void AccountRequests::HandleExportAccounts() {
    try {
        platform::FileDialogResult chosen;
        {
            // As with import, the folder is restored before the pool task starts.
            WorkingFolderKept folder;
            chosen = _fileDialogs->ShowSave(DialogOptions(ExportFileName));
        }
        if (chosen.Kind == platform::FileDialogResult::Outcome::Failed) throw core::InvalidOperationError(chosen.Reason);
        if (chosen.Kind != platform::FileDialogResult::Outcome::Chosen) return;
        _form.RunOnPool([this, path = chosen.Path] { ExportAccountsAsync(path); });
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error showing export dialog");
    }
}

void AccountRequests::ExportAccountsAsync(const std::string& path) {
    try {
        _accountRepository->ExportAccountsAsync(path);
        // Exporting changes no account, so no new list follows.
        _form.SendMessageToWeb(Succeeded());
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Failed to export accounts to {Path}", path);
        _form.SendMessageToWeb(Failed("Failed to export accounts"));
    }
}

}  // namespace launcher::ui
