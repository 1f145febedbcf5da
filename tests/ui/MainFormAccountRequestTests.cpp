// The page's account requests through the bridge, over a real accounts store in a temporary
// folder: what is stored, what comes back, and that the stored password never does.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <string>
#include <vector>

#include "launcher/domain/Account.h"
#include "ui/RequestTestFixture.h"

namespace {

using launcher::domain::Account;
using launcher::infrastructure::logging::LogLevel;
using json = nlohmann::json;

// Builds an expected answer. Keys without a value are left out and not set to null, because json
// equality fails on a missing or an extra key.
json Result(bool success, std::optional<std::string> error = std::nullopt,
            std::optional<std::string> accountName = std::nullopt) {
    json result{{"success", success}};
    if (error) result["error"] = *error;
    if (accountName) result["accountName"] = *accountName;
    result["type"] = "local-account-operation-result";
    return result;
}

// The helpers reach the store directly, past the bridge, so a test can set up accounts and check
// what was really kept without relying on the page's answers.
class AccountRequests : public launcher::tests::RequestTest {
protected:
    // Encrypts the password first, because an Account carries it in encrypted form. The defaults
    // stand for an account without pin, server or character.
    void Store(const std::string& name, const std::string& displayName, const std::string& password,
               const std::string& pin = "", int serverId = -1, int characterNumber = -1) {
        accounts->SaveAccountAsync(Account(name, displayName, accounts->EncryptPassword(password), pin, serverId,
                                           characterNumber));
    }
    // Keeps the store's own order, which the tests on renaming and swapping depend on.
    std::vector<std::string> StoredNames() {
        std::vector<std::string> names;
        for (const auto& account : accounts->GetAllAccountsAsync()) names.push_back(account->Name);
        return names;
    }
    std::string StoredPassword(const std::string& name) {
        const auto account = accounts->GetAccountAsync(name);
        return account ? accounts->DecryptPassword(account->PasswordHashed) : "<none>";
    }
    static std::vector<std::string> ListedNames(const json& list) {
        std::vector<std::string> names;
        for (const auto& entry : list["accounts"]) names.push_back(entry["name"]);
        return names;
    }
};

// Covers how a list entry is filled: bob, stored with an empty display name, is shown under the
// account name, and isGameRunning follows from the stored process id.
TEST_F(AccountRequests, TheListShowsEachAccountWithItsRunningGame) {
    ShowPage();
    Store("alice", "Alice the Bold", "pw1", "1234", 3, 2);
    Store("bob", "", "pw2");
    Store("carol", "Carol", "pw3");
    accounts->UpdateProcessIdAsync("alice", getpid());  // this test: a process that runs
    // This is 2147483632, far above the highest process id Linux hands out (4194304), so no
    // process can have it. The list still returns the number as stored; only isGameRunning tells
    // that the game has ended.
    accounts->UpdateProcessIdAsync("carol", 0x7ffffff0);  // one that has ended
    Send({{"type", "get-local-accounts"}});
    // The whole answer is compared, so an extra field in an entry, such as a password, would fail
    // here.
    EXPECT_EQ(OnlyAnswer(),
              (json{{"accounts",
                     {{{"name", "alice"}, {"displayName", "Alice the Bold"}, {"pin", "1234"}, {"serverId", 3},
                       {"characterNumber", 2}, {"processId", getpid()}, {"isGameRunning", true}},
                      {{"name", "bob"}, {"displayName", "bob"}, {"pin", ""}, {"serverId", -1},
                       {"characterNumber", -1}, {"processId", 0}, {"isGameRunning", false}},
                      {{"name", "carol"}, {"displayName", "Carol"}, {"pin", ""}, {"serverId", -1},
                       {"characterNumber", -1}, {"processId", 0x7ffffff0}, {"isGameRunning", false}}}},
                    {"type", "local-accounts"}}));
}

// The form gets the display name as stored, so an empty one stays empty here, while the list shows
// the account name instead. The password key is present but blank.
TEST_F(AccountRequests, TheEditFormNeverGetsThePassword) {
    ShowPage();
    Store("alice", "", "secret-pw", "9876", 1, 0);
    // Stored as alice and asked for as ALICE: the lookup ignores letter case, and the answer
    // carries the stored spelling.
    Send({{"type", "get-local-account-for-edit"}, {"accountName", "ALICE"}});
    EXPECT_EQ(OnlyAnswer(), (json{{"name", "alice"},
                                  {"displayName", ""},
                                  {"pin", "9876"},
                                  {"serverId", 1},
                                  {"characterNumber", 0},
                                  {"password", ""},
                                  {"type", "local-account-data-for-edit"}}));
    // The log, in contrast, shows the name as the page sent it.
    EXPECT_TRUE(log.HasMessage("Getting local account for edit: ALICE"));
    // A missing name and one of white space only get the same answer. A usable name that is not
    // stored gets a different one.
    for (const auto& [request, answer] : std::vector<std::pair<json, json>>{
             {{{"type", "get-local-account-for-edit"}}, Result(false, "Account name is required")},
             {{{"type", "get-local-account-for-edit"}, {"accountName", " \t"}}, Result(false, "Account name is required")},
             {{{"type", "get-local-account-for-edit"}, {"accountName", "nobody"}}, Result(false, "Account not found")},
         }) {
        Send(request);
        EXPECT_EQ(OnlyAnswer(), answer) << request.dump();
    }
    // Comes after the failing requests too, so it covers the log lines of every request in this
    // test.
    EXPECT_FALSE(LoggedAnywhere("secret-pw"));
}

// Walks one store through a first add, an add that replaces and four incomplete ones. Later
// expectations build on what earlier steps left, so the steps cannot change places.
TEST_F(AccountRequests, AddingStoresTheAccountAnswersThenPushesTheList) {
    ShowPage();
    Send({{"type", "add-local-account"}, {"accountName", "alice"}, {"password", "pw1"}, {"displayName", "Alice"},
          {"pin", "1111"}, {"serverId", 4}});
    auto answers = TakeAnswers();
    // Stops the test here if an answer is lacking, since the next lines index into the vector.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], Result(true));
    EXPECT_EQ(answers[1]["type"], "local-accounts");
    EXPECT_EQ(answers[1]["accounts"][0]["serverId"], 4);
    EXPECT_EQ(answers[1]["accounts"][0]["characterNumber"], -1) << "absent: none";
    EXPECT_EQ(StoredPassword("alice"), "pw1");

    // The same name in other letters replaces the account in its place.
    Store("bob", "Bob", "pw2");
    Send({{"type", "add-local-account"}, {"accountName", "ALICE"}, {"password", "pw3"}, {"displayName", "New"}});
    // ALICE stands where alice stood, before bob, and the new spelling is the one kept.
    EXPECT_EQ(ListedNames(TakeAnswers().at(1)), (std::vector<std::string>{"ALICE", "bob"}));
    // Asks by the old spelling, which still finds the account now named ALICE.
    EXPECT_EQ(StoredPassword("alice"), "pw3");

    // In turn: no display name, a blank one, no password, no account name. One shared text answers
    // all four, so it does not tell the page which field was lacking.
    for (const json& incomplete : {json{{"type", "add-local-account"}, {"accountName", "c"}, {"password", "p"}},
                                   json{{"type", "add-local-account"}, {"accountName", "c"}, {"password", "p"}, {"displayName", " "}},
                                   json{{"type", "add-local-account"}, {"accountName", "c"}, {"displayName", "C"}},
                                   json{{"type", "add-local-account"}, {"password", "p"}, {"displayName", "C"}}}) {
        Send(incomplete);
        EXPECT_EQ(OnlyAnswer(), Result(false, "Account name, password and description are required")) << incomplete.dump();
    }
    // No account c was left behind by the rejected requests.
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"ALICE", "bob"}));
    // The pin 1111 is held to the same rule as the passwords: it may go to the page, but not into
    // the log.
    for (const char* secret : {"pw1", "pw3", "1111"}) EXPECT_FALSE(LoggedAnywhere(secret)) << secret;
}

// The cases share one store and each starts from what the one before left. The same account is
// Alpha, then alpha, then Delta, then gamma, and from the second case on its password is new-pw,
// although the later requests send none.
TEST_F(AccountRequests, EditingKeepsOrReplacesThePasswordAndMovesARenamedAccount) {
    ShowPage();
    Store("Alpha", "A", "alpha-pw");
    Store("Beta", "B", "beta-pw");
    Store("Gamma", "G", "gamma-pw");
    // After the request, order is the list the page must get, and checked names the account whose
    // stored password must equal password.
    struct Case {
        const char* name;
        json request;
        std::vector<std::string> order;
        std::string checked;
        std::string password;
    };
    // The last two cases as an example: renaming alpha in (alpha, Beta, Gamma) to Delta drops the
    // first entry and adds one at the end, giving (Beta, Gamma, Delta). Renaming Delta to gamma
    // then overwrites Gamma in second place and removes Delta, so two accounts are left.
    const Case cases[] = {
        {"blank password keeps the stored one",
         {{"originalName", "Alpha"}, {"accountName", "Alpha"}, {"password", "  "}, {"displayName", "A2"}},
         {"Alpha", "Beta", "Gamma"}, "Alpha", "alpha-pw"},
        {"a new password replaces it",
         {{"originalName", "Alpha"}, {"accountName", "Alpha"}, {"password", "new-pw"}},
         {"Alpha", "Beta", "Gamma"}, "Alpha", "new-pw"},
        {"a change of letter case keeps the place",
         {{"originalName", "Alpha"}, {"accountName", "alpha"}}, {"alpha", "Beta", "Gamma"}, "alpha", "new-pw"},
        {"a new name moves to the end",
         {{"originalName", "alpha"}, {"accountName", "Delta"}}, {"Beta", "Gamma", "Delta"}, "Delta", "new-pw"},
        {"the name of another account replaces that one in its place",
         {{"originalName", "Delta"}, {"accountName", "gamma"}}, {"Beta", "gamma"}, "gamma", "new-pw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the cases are const and the request type, the same for each, is added
        // here.
        json request = c.request;
        request["type"] = "edit-local-account";
        Send(request);
        const auto answers = TakeAnswers();
        ASSERT_EQ(answers.size(), 2u);
        // The result comes before the list, as it does for adding.
        EXPECT_EQ(answers[0], Result(true));
        EXPECT_EQ(ListedNames(answers[1]), c.order);
        EXPECT_EQ(StoredPassword(c.checked), c.password);
    }
    // The last edit overwrote Gamma without sending a display name, so neither Gamma's "G" nor an
    // earlier name of the moved account may remain.
    EXPECT_EQ(accounts->GetAccountAsync("gamma")->DisplayName, "gamma") << "no display name given: the name";

    Send({{"type", "edit-local-account"}, {"originalName", "nobody"}, {"accountName", "x"}});
    EXPECT_EQ(OnlyAnswer(), Result(false, "Account not found"));
    // Without originalName there is no account to look for, so the request fails on its fields and
    // not with "Account not found".
    Send({{"type", "edit-local-account"}, {"accountName", "x"}});
    EXPECT_EQ(OnlyAnswer(), Result(false, "Original name and account name are required"));
}

// The store refuses the renamed account: the old one must still be there.
TEST_F(AccountRequests, ARenameTheStoreRefusesLosesNothing) {
    ShowPage();
    Store("Alpha", "A", "alpha-pw");
    // The display name of 300 characters is what the store refuses. An edit that removed Alpha
    // before saving Beta would lose the account at this point, and the two checks at the end would
    // fail.
    Send({{"type", "edit-local-account"}, {"originalName", "Alpha"}, {"accountName", "Beta"},
          {"displayName", std::string(300, 'x')}});
    // A single answer: a failed edit does not push the list.
    EXPECT_EQ(OnlyAnswer(), Result(false, "Failed to edit account"));
    EXPECT_TRUE(log.HasError("Error editing local account"));
    EXPECT_EQ(StoredNames(), std::vector<std::string>{"Alpha"});
    EXPECT_EQ(StoredPassword("Alpha"), "alpha-pw");
}

// Both requests work on one small store, and the final delete depends on the order the swap left
// behind.
TEST_F(AccountRequests, DeletingAndSwapping) {
    ShowPage();
    Store("a", "A", "p");
    Store("b", "B", "p");
    Send({{"type", "delete-local-account"}, {"accountName", "nobody"}});
    auto answers = TakeAnswers();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], Result(true)) << "a name that is not stored is no failure";
    // The list is pushed even though nothing was removed, and it is unchanged.
    EXPECT_EQ(ListedNames(answers[1]), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(log.HasMessage("Deleting local account: nobody"));
    Send({{"type", "delete-local-account"}, {"accountName", ""}});
    EXPECT_EQ(OnlyAnswer(), Result(false, "Account name is required"));

    // The indices are zero-based positions in the list the page was given.
    Send({{"type", "swap-local-accounts"}, {"index1", 0}, {"index2", 1}});
    const auto swapped = OnlyAnswer();
    EXPECT_EQ(swapped["type"], "local-accounts") << "no result message on success";
    EXPECT_EQ(ListedNames(swapped), (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(log.HasMessage("Swapping local accounts: 0 <-> 1"));
    Send({{"type", "swap-local-accounts"}, {"index1", 0}});
    EXPECT_EQ(OnlyAnswer(), Result(false, "Both indices are required"));
    // With two accounts the valid positions are 0 and 1, so 2 is the first one out of range. That
    // is a failure of the swap itself, with a text of its own, unlike the missing index above.
    Send({{"type", "swap-local-accounts"}, {"index1", 0}, {"index2", 2}});
    EXPECT_EQ(OnlyAnswer(), Result(false, "Failed to swap accounts"));
    EXPECT_TRUE(log.HasError("Error swapping local accounts"));

    // Deletes a by its other letter case. The swap had left (b, a), so only b remains.
    Send({{"type", "delete-local-account"}, {"accountName", "A"}});
    EXPECT_EQ(ListedNames(TakeAnswers().at(1)), std::vector<std::string>{"b"});
}

// The request names server 7 and character 2, yet both are stored as -1, and the account name
// serves as display name.
TEST_F(AccountRequests, AnAccountMadeByTheServiceIsStoredOnceWithoutServerOrCharacter) {
    ShowPage();
    Send({{"type", "account-added-on-backend"}, {"accountName", "newbie"}, {"password", "pw"}, {"serverId", 7},
          {"characterNumber", 2}});
    const auto list = OnlyAnswer();
    EXPECT_EQ(list["type"], "local-accounts") << "the list only, never a result";
    EXPECT_EQ(list["accounts"][0]["displayName"], "newbie");
    EXPECT_EQ(list["accounts"][0]["serverId"], -1);
    EXPECT_EQ(list["accounts"][0]["characterNumber"], -1);
    EXPECT_EQ(StoredPassword("newbie"), "pw");
    EXPECT_TRUE(log.HasMessage("Adding account newbie to local accounts"));

    // In turn: a name already stored in other letters, a blank password, no name. Each is passed
    // over without an answer. Unlike add-local-account, a known name does not replace the stored
    // account, so the password stays pw and not other.
    for (const json& ignored : {json{{"type", "account-added-on-backend"}, {"accountName", "NEWBIE"}, {"password", "other"}},
                                json{{"type", "account-added-on-backend"}, {"accountName", "x"}, {"password", " "}},
                                json{{"type", "account-added-on-backend"}, {"password", "pw"}}}) {
        Send(ignored);
        EXPECT_TRUE(TakeAnswers().empty()) << ignored.dump();
    }
    EXPECT_EQ(StoredNames(), std::vector<std::string>{"newbie"});
    EXPECT_EQ(StoredPassword("newbie"), "pw");
}

// A round trip: three accounts are exported, deleted from the store and read back from the same
// file, passwords included.
TEST_F(AccountRequests, ImportAndExportGoThroughTheFileDialogs) {
    ShowPage();
    Store("a", "A", "pa");
    Store("b", "B", "pb");
    Store("c", "C", "pc");
    const auto file = dir / "mine.accounts";

    // This one scripted answer serves the save dialog and both open dialogs below, so the import
    // reads the very file the export wrote.
    fileDialogs->Answer = {launcher::platform::FileDialogResult::Outcome::Chosen, file.string(), {}};
    Send({{"type", "export-accounts"}});
    ASSERT_EQ(fileDialogs->Saved.size(), 1u);
    const auto& saved = fileDialogs->Saved[0];
    EXPECT_EQ(saved.Title, "");
    EXPECT_EQ(saved.ProposedName, "launcher_accounts.accounts");
    // Checked with ASSERT because the lines below index both filters.
    ASSERT_EQ(saved.Filters.size(), 2u);
    EXPECT_EQ(saved.Filters[0].Name, "Account Files (*.accounts)");
    EXPECT_EQ(saved.Filters[0].Patterns, std::vector<std::string>{"*.accounts"});
    EXPECT_EQ(saved.Filters[1].Name, "All files (*.*)");
    EXPECT_EQ(OnlyAnswer(), Result(true)) << "the list is not pushed after an export";
    EXPECT_TRUE(std::filesystem::exists(file));

    // Needed for the count of 3: accounts that are still stored are not imported again, as the
    // second import shows with its 0.
    for (const char* name : {"a", "b", "c"}) accounts->DeleteAccountAsync(name);
    Send({{"type", "import-accounts"}});
    ASSERT_EQ(fileDialogs->Opened.size(), 1u);
    EXPECT_EQ(fileDialogs->Opened[0].Filters.size(), 2u);
    auto answers = TakeAnswers();
    ASSERT_EQ(answers.size(), 2u);
    // For an import the list comes first and the result second, the reverse of adding, editing and
    // deleting.
    EXPECT_EQ(ListedNames(answers[0]), (std::vector<std::string>{"a", "b", "c"}));
    // The summary text travels in the accountName field, although it is no account's name.
    EXPECT_EQ(answers[1], Result(true, std::nullopt, "Imported 3 accounts"));
    EXPECT_EQ(StoredPassword("b"), "pb");

    // Everything is known already.
    Send({{"type", "import-accounts"}});
    EXPECT_EQ(TakeAnswers().at(1), Result(true, std::nullopt, "Imported 0 accounts"));
}

// Three kinds of ending are told apart: a cancelled dialog leaves the page without an answer, a
// dialog that failed is only logged, and a chosen file that cannot be read or written is both
// logged and answered.
TEST_F(AccountRequests, DialogOutcomesAndFileFailures) {
    ShowPage();
    using Outcome = launcher::platform::FileDialogResult::Outcome;
    fileDialogs->Answer = {Outcome::Cancelled, {}, {}};
    Send({{"type", "import-accounts"}});
    Send({{"type", "export-accounts"}});
    EXPECT_TRUE(TakeAnswers().empty()) << "cancelled: nothing";
    // No work is left waiting on the pool either.
    EXPECT_EQ(PoolSize(), 0u);

    fileDialogs->Answer = {Outcome::Failed, {}, "A file dialog is already open"};
    Send({{"type", "import-accounts"}});
    Send({{"type", "export-accounts"}});
    EXPECT_TRUE(TakeAnswers().empty());
    // The import and the export dialog have their own log texts, so both requests sent above are
    // checked.
    EXPECT_TRUE(log.HasError("Error showing import dialog"));
    EXPECT_TRUE(log.HasError("Error showing export dialog"));

    const auto missing = dir / "missing.accounts";
    fileDialogs->Answer = {Outcome::Chosen, missing.string(), {}};
    Send({{"type", "import-accounts"}});
    EXPECT_EQ(OnlyAnswer(), Result(false, "Failed to import accounts"));
    // The path goes into the log only; the page gets the fixed text without it.
    EXPECT_TRUE(log.HasMessage(LogLevel::Error, "Failed to import accounts from " + missing.string()));

    fileDialogs->Answer = {Outcome::Chosen, dir.path().string(), {}};  // a folder cannot be written as a file
    Send({{"type", "export-accounts"}});
    EXPECT_EQ(OnlyAnswer(), Result(false, "Failed to export accounts"));
    EXPECT_TRUE(log.HasMessage(LogLevel::Error, "Failed to export accounts to " + dir.path().string()));
}

TEST_F(AccountRequests, AStoreThatCannotSaveAnswersWithTheFixedTexts) {
    ShowPage();
    Store("a", "A", "pa");
    // The accounts file's place taken by a folder: every later save fails, even for root.
    std::filesystem::remove(accounts->AccountsFilePath());
    std::filesystem::create_directories(accounts->AccountsFilePath());
    // Swapping position 0 with itself is in the table on purpose of coverage: it is not skipped as
    // a change of nothing, but reaches the store and fails with it.
    const std::pair<json, json> cases[] = {
        {{{"type", "add-local-account"}, {"accountName", "b"}, {"password", "p"}, {"displayName", "B"}},
         Result(false, "Failed to add account")},
        {{{"type", "edit-local-account"}, {"originalName", "a"}, {"accountName", "b"}}, Result(false, "Failed to edit account")},
        {{{"type", "delete-local-account"}, {"accountName", "a"}}, Result(false, "Failed to delete account")},
        {{{"type", "swap-local-accounts"}, {"index1", 0}, {"index2", 0}}, Result(false, "Failed to swap accounts")},
    };
    for (const auto& [request, answer] : cases) {
        Send(request);
        // One answer for each failure, so no list follows the result.
        EXPECT_EQ(OnlyAnswer(), answer) << request.dump();
    }
    EXPECT_TRUE(log.HasError("Error adding local account"));
    EXPECT_TRUE(log.HasError("Error deleting local account"));
    // A failure of this request is told to the log alone, just as its success sends no result.
    Send({{"type", "account-added-on-backend"}, {"accountName", "c"}, {"password", "p"}});
    EXPECT_TRUE(TakeAnswers().empty());
    EXPECT_TRUE(log.HasError("Error handling account added on backend"));
}

}  // namespace
