// The page's game requests and the steps after "frontend-ready", through the bridge: a real
// game launcher over a recorded process starter, the game's real "settings.ini", and a
// scripted update engine.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "launcher/domain/Account.h"
#include "launcher/domain/OptionsFile.h"
#include "launcher/infrastructure/ini/IniParser.h"
#include "launcher/ui/GameRequests.h"
#include "ui/RequestTestFixture.h"

namespace {

using launcher::core::CancellationToken;
using launcher::domain::Account;
using launcher::domain::CheckType;
using launcher::infrastructure::logging::LogLevel;
using json = nlohmann::json;

// Builds the whole answer expected from a start or play request. A value not given leaves its key
// out instead of writing null, and answers are compared as complete objects, so a stray key fails
// the test: Result(true) is {"success": true, "type": "local-account-operation-result"}.
json Result(bool success, std::optional<std::string> error = std::nullopt, std::optional<std::string> details = std::nullopt,
            std::optional<std::string> accountName = std::nullopt) {
    json result{{"success", success}};
    if (error) result["error"] = *error;
    if (details) result["errorDetails"] = *details;
    if (accountName) result["accountName"] = *accountName;
    result["type"] = "local-account-operation-result";
    return result;
}

const std::string AlreadyRunning = "Game is already running. Multiple instances are not allowed.";
const std::string NotFound = "Game executable file not found. Please verify your client installation.";

// The tests share one pattern: ShowPage(), Send() a request, then compare what OnlyAnswer() or
// TakeAnswers() returns. Both take the answers away, so the next request is checked on its own.
class GameRequests : public launcher::tests::RequestTest {
protected:
    // Puts a copy of the fixture's options in place as the engine's current ones and returns that
    // same object, so a field changed through the result afterwards is what the form sees, while
    // the fixture's own options stay as they were.
    std::shared_ptr<launcher::domain::OptionsFile> WithOptions() {
        auto changed = std::make_shared<launcher::domain::OptionsFile>(*options);
        updates->CurrentOptions = changed;
        return changed;
    }
};

// Each request changes one condition left by the one before: executable missing, then installed,
// then a failing starter, then a client already running.
TEST_F(GameRequests, StartingTheGameWithoutAnAccountAnswersByTheLaunchersCode) {
    ShowPage();
    Send({{"action", "start-game"}});
    EXPECT_EQ(OnlyAnswer(), Result(false, "file_not_found", NotFound));

    InstallGameExecutable();
    Send({{"action", "start-game"}});
    EXPECT_EQ(OnlyAnswer(), Result(true));
    const auto starts = starter->Starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].FileName, GameExecutable().string());
    // Without an account there is nobody to sign in, so no argument may carry authentication.
    for (const auto& argument : starts[0].Arguments) EXPECT_FALSE(argument.starts_with("-auth:"));

    starter->Fail = true;
    Send({{"action", "start-game"}});
    EXPECT_EQ(OnlyAnswer(), Result(false, "process_failed", "Failed to start game process (error code: -1)"));

    starter->Fail = false;
    gameProcesses->Add(31337, GameExecutable().string());
    Send({{"action", "start-game"}});
    EXPECT_EQ(OnlyAnswer(), Result(false, "already_running", AlreadyRunning));
    EXPECT_FALSE(window->IsClosed());
}

TEST_F(GameRequests, ASuccessfulStartClosesTheLauncherFirstWhenTheOptionsSaySo) {
    InstallGameExecutable();
    WithOptions()->CloseUpdater = true;
    ShowPage();
    Send({{"action", "start-game"}});
    EXPECT_TRUE(log.HasMessage("CloseUpdater is enabled, closing launcher"));
    EXPECT_EQ(starter->Starts().size(), 1u);
    EXPECT_TRUE(window->IsClosed());
    EXPECT_EQ(closedCalls, 1);
    // The result came after the exit request: no page was left to take it.
    EXPECT_TRUE(TakeAnswers().empty());
    EXPECT_EQ(log.CountAt(LogLevel::Error), 0u);
}

TEST_F(GameRequests, PlayingAnAccountBringsItsRunningGameForwardOrStartsOne) {
    InstallGameExecutable();
    ShowPage();
    accounts->SaveAccountAsync(Account("alice", "Alice", accounts->EncryptPassword("pw"), "1234", 2, 1));
    // The stored id 777 and the fake process of the same id together make alice's game count as
    // running. The process lies in another folder than the installed executable, so the match
    // cannot rest on that path.
    accounts->UpdateProcessIdAsync("alice", 777);
    gameProcesses->Add(777, (dir / "elsewhere" / gameProgram).string());
    windows->Windows = {{.Handle = 0x51, .ProcessId = 777, .Visible = true}};

    // The name is matched without letter case, and the answer carries the stored spelling.
    Send({{"type", "select-local-account"}, {"accountName", "ALICE"}});
    EXPECT_EQ(OnlyAnswer(), Result(true, std::nullopt, std::nullopt, "alice"));
    EXPECT_EQ(windows->Raised, std::vector<launcher::platform::WindowHandle>{0x51});
    EXPECT_TRUE(starter->Starts().empty()) << "no second client";

    // The account still holds 777, but no such process exists any more, so the request starts a
    // client instead of raising a window.
    gameProcesses->End(777);
    Send({{"type", "select-local-account"}, {"accountName", "alice"}});
    EXPECT_EQ(OnlyAnswer(), Result(true, std::nullopt, std::nullopt, "alice"));
    ASSERT_EQ(starter->Starts().size(), 1u);
    EXPECT_TRUE(starter->Starts()[0].Arguments.at(0).starts_with("-auth:"));
    EXPECT_TRUE(log.HasMessage("Game launched successfully for account alice, PID: 4242"));
    EXPECT_EQ(accounts->GetAccountAsync("alice")->ProcessId(), 777) << "the monitor records the new id, not the start";

    struct Case {
        const char* name;
        std::function<void()> arrange;
        json answer;
        std::string logged;
    };
    // The order matters: the second case undoes the starter failure of the first, and the third
    // ends process 900 of the second before removing the executable. Process 900 is not the id
    // stored for alice, so it is reported as already running and not brought forward.
    const Case cases[] = {
        {"failed start", [&] { starter->Fail = true; },
         Result(false, "process_failed", "Failed to start game process (error code: -1)", "alice"),
         "Failed to launch game for account alice, error code: -1"},
        {"already running", [&] { starter->Fail = false; gameProcesses->Add(900, GameExecutable().string()); },
         Result(false, "already_running", AlreadyRunning, "alice"), "Game is already running for account alice"},
        {"executable missing", [&] { gameProcesses->End(900); std::filesystem::remove(GameExecutable()); },
         Result(false, "file_not_found", NotFound, "alice"), "Game executable not found for account alice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        Send({{"type", "select-local-account"}, {"accountName", "alice"}});
        EXPECT_EQ(OnlyAnswer(), c.answer);
        EXPECT_TRUE(log.HasMessage(c.logged));
    }
    // A blank name counts as no name. These two refusals carry a single message in the error key,
    // without details or an account name.
    Send({{"type", "select-local-account"}, {"accountName", " "}});
    EXPECT_EQ(OnlyAnswer(), Result(false, "Account name is required"));
    Send({{"type", "select-local-account"}, {"accountName", "nobody"}});
    EXPECT_EQ(OnlyAnswer(), Result(false, "Account not found"));
    // Checked last so that it covers the starts above: the authentication argument goes to the
    // starter but must not reach the log.
    EXPECT_FALSE(LoggedAnywhere("-auth:"));
}

TEST_F(GameRequests, GameSettingsAreReadAndWrittenAsTheTenFlags) {
    ShowPage();
    Send({{"type", "get-game-settings"}});
    EXPECT_EQ(OnlyAnswer(), (json{{"showFps", true}, {"extendZoom", true}, {"showArmorEnchant", true},
                                  {"showWeaponEffects", true}, {"showWeaponEnchant", true}, {"showSoulshot", true},
                                  {"showVideos", true}, {"useYebis", true}, {"showNickInTitle", true},
                                  {"noTaskbarGroup", false}, {"type", "game-settings"}}))
        << "no file: the client's defaults";
    EXPECT_TRUE(log.HasMessage("Game settings sent to frontend"));

    // Saving replaces the ten flags rather than merging them: with showFps alone sent, the other
    // nine read back as false, even those whose default is true. A successful save sends no
    // answer, just a log entry.
    Send({{"type", "update-game-settings"}, {"settings", {{"showFps", true}}}});
    EXPECT_TRUE(TakeAnswers().empty());
    EXPECT_TRUE(log.HasMessage("Game settings saved successfully"));
    Send({{"type", "get-game-settings"}});
    const auto saved = OnlyAnswer();
    EXPECT_EQ(saved["showFps"], true);
    for (const char* flag : {"extendZoom", "showArmorEnchant", "showWeaponEffects", "showWeaponEnchant", "showSoulshot",
                             "showVideos", "useYebis", "showNickInTitle", "noTaskbarGroup"})
        EXPECT_EQ(saved[flag], false) << flag << ": absent from the request";

    // The file's text is kept to prove that the unusable requests below leave it unchanged.
    const auto file = gameSettings->FilePath();
    const std::string before = launcher::tests::ReadText(file);
    for (const json& unusable : {json{{"type", "update-game-settings"}}, json{{"type", "update-game-settings"}, {"settings", nullptr}}}) {
        log.sink->Clear();
        Send(unusable);
        EXPECT_TRUE(log.HasMessage(LogLevel::Warning, "Failed to deserialize update-game-settings message")) << unusable.dump();
    }
    log.sink->Clear();
    // A value that is not a boolean fails the save as a whole: an error is logged and the file
    // keeps its text.
    Send({{"type", "update-game-settings"}, {"settings", {{"showFps", "yes"}}}});
    EXPECT_TRUE(log.HasError("Error saving game settings"));
    EXPECT_EQ(launcher::tests::ReadText(file), before);
    EXPECT_TRUE(TakeAnswers().empty());
}

TEST_F(GameRequests, TheServerListIsTheCurrentOptionsOne) {
    updates->CurrentOptions = nullptr;
    ShowPage();
    Send({{"type", "get-server-list"}});
    EXPECT_EQ(OnlyAnswer(), (json{{"servers", json::array()}, {"type", "server-list"}})) << "before any options file";
    // This local hides the fixture's options; it is the copy the engine now holds, so the servers
    // set next appear in the answer in their given order.
    auto options = WithOptions();
    options->Servers = {{1, "Aden"}, {7, "Giran"}};
    Send({{"type", "get-server-list"}});
    EXPECT_EQ(OnlyAnswer(), (json{{"servers", {{{"id", 1}, {"name", "Aden"}}, {{"id", 7}, {"name", "Giran"}}}},
                                  {"type", "server-list"}}));
}

TEST(GameRequestsLocation, TheLauncherMustNotRunFromARootTheDesktopOrTheTemporaryFolder) {
    struct Case {
        const char* launcher;
        bool valid;
    };
    // The desktop itself is refused, whatever its letter case or trailing slashes, but a folder on
    // it is accepted. The temporary folder is refused with everything below it, by whole path
    // components: /tmpfiles/launcher/ merely begins with the same letters as /tmp and is accepted.
    const Case cases[] = {
        {"/", false},
        {"/home/ann/Desktop/", false},
        {"/home/ann/desktop//", false},
        {"/home/ann/Desktop/Game/", true},
        {"/tmp/", false},
        {"/tmp/launcher/", false},
        {"/TMP/launcher/", false},
        {"/tmpfiles/launcher/", true},
        {"/home/ann/Games/Launcher/", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(launcher::ui::GameRequests::IsValidLocation(c.launcher, "/home/ann/Desktop", "/tmp"), c.valid) << c.launcher;
    EXPECT_TRUE(launcher::ui::GameRequests::IsValidLocation("/home/ann/Games/", "", "")) << "no desktop or temporary folder known";
}

TEST_F(GameRequests, AReadyPageFromARefusedFolderGetsOnlyTheLocationMessage) {
    settings.LauncherFolder = settings.DesktopFolder + "/";
    updates->FirstRun = false;
    ShowPage();
    Send({{"type", "frontend-ready"}});
    EXPECT_EQ(OnlyAnswer(), (json{{"currentPath", settings.LauncherFolder}, {"type", "invalid-launcher-location"}}));
    EXPECT_TRUE(log.HasMessage(LogLevel::Warning, "Launcher started from invalid location: " + settings.LauncherFolder));
    EXPECT_TRUE(updates->Recorded().Updates.empty());
    // The location check comes before the engine is even asked which kind of update to run.
    EXPECT_TRUE(updates->Recorded().DetermineTokens.empty());
}

TEST_F(GameRequests, AReadyPageOnTheFirstRunIsAskedToConfirmTheFolder) {
    updates->FirstRun = true;
    ShowPage();
    Send({{"type", "frontend-ready"}});
    EXPECT_EQ(OnlyAnswer(), (json{{"installPath", settings.LauncherFolder}, {"type", "show-first-run-confirmation"}}));
    EXPECT_TRUE(updates->Recorded().Updates.empty());

    Send({{"type", "confirm-first-run"}, {"confirmed", true}});
    EXPECT_EQ(launcherSettings->GetInstallPathSync(), settings.LauncherFolder);
    EXPECT_EQ(updates->Recorded().Updates, std::vector<CheckType>{CheckType::FullCheck});
    // A confirmed first run goes straight to a full check; unlike the automatic update, it sends
    // no update-status message first.
    EXPECT_EQ(Types(TakeAnswers()), std::vector<std::string>{"update-completed"});
}

class FirstRunRefused : public GameRequests, public testing::WithParamInterface<json> {};

TEST_P(FirstRunRefused, ClosesTheLauncherWithoutSavingTheFolder) {
    updates->FirstRun = true;
    ShowPage();
    Send(GetParam());
    EXPECT_TRUE(window->IsClosed());
    EXPECT_TRUE(log.HasMessage("User cancelled first run, closing application"));
    EXPECT_FALSE(launcherSettings->GetInstallPathSync());
    EXPECT_TRUE(updates->Recorded().Updates.empty());
}

// A message without the confirmed key counts as a refusal, the same as an explicit false.
INSTANTIATE_TEST_SUITE_P(Answers, FirstRunRefused,
                         testing::Values(json{{"type", "confirm-first-run"}, {"confirmed", false}},
                                         json{{"type", "confirm-first-run"}}));

// Every "frontend-ready" (a reload too) runs the start-up sequence again; a new automatic update
// cancels the one still running.
TEST_F(GameRequests, EachReadyPageStartsTheAutomaticUpdateAgain) {
    updates->FirstRun = false;
    // A fixed choice, so that the updates recorded below can be traced to the engine's answer and
    // not to a default.
    updates->OnDetermineCheckType = [](const CancellationToken&) { return CheckType::MediumCheck; };
    ShowPage();
    Send({{"type", "frontend-ready"}});
    auto answers = TakeAnswers();
    ASSERT_EQ(answers.size(), 2u);
    // The order is part of the check: the page first hears that an update runs, then how it ended.
    EXPECT_EQ(answers[0], (json{{"data", {{"isRunning", true}}}, {"type", "update-status"}}));
    EXPECT_EQ(answers[1], (json{{"data", {{"success", true}}}, {"type", "update-completed"}}));
    EXPECT_TRUE(log.HasMessage("Running automatic update check on launcher startup..."));
    EXPECT_TRUE(log.HasMessage("Automatic startup update check completed"));

    Send({{"type", "frontend-ready"}});
    const auto calls = updates->Recorded();
    EXPECT_EQ(calls.Updates, (std::vector<CheckType>{CheckType::MediumCheck, CheckType::MediumCheck}));
    EXPECT_EQ(calls.DetermineTokens.size(), 2u) << "the engine chose each time";
    // The first update had already completed, yet its token is cancelled too: starting a new
    // update cancels the previous token whether or not it is still in use.
    EXPECT_TRUE(calls.UpdateTokens[0].IsCancellationRequested());
}

}  // namespace
