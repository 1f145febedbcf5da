// The bridge over all 37 requests: every name reaches its handler and answers as it should, none
// from a page the launcher did not load reaches anything, and the bridge's own requests.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

#include "launcher/domain/Account.h"
#include "launcher/domain/WebRequestNames.h"
#include "launcher/infrastructure/ini/IniParser.h"
#include "ui/RequestTestFixture.h"

namespace {

using launcher::domain::Account;
using launcher::infrastructure::logging::LogLevel;
using json = nlohmann::json;

// Adds nothing to the shared fixture; the type gives these tests a suite name of their own.
class BridgeRequests : public launcher::tests::RequestTest {};

// Sends the requests in table order to one page and compares the types of the answers. The order
// matters: bob is added before he is renamed to bob2 and then deleted, and close stands last
// because it closes the window the others need.
TEST_F(BridgeRequests, EveryRequestReachesItsHandlerAndAnswersAsItShould) {
    ShowPage();
    accounts->SaveAccountAsync(Account("alice", "Alice", accounts->EncryptPassword("pw"), ""));
    struct Case {
        json request;
        std::vector<std::string> answers;
    };
    const std::vector<std::string> result{"local-account-operation-result"};
    const std::vector<std::string> resultAndList{"local-account-operation-result", "local-accounts"};
    // An empty list is an expectation as well: such a request must send nothing to the page.
    const Case cases[] = {
        {{{"type", "retry_connection"}}, {}},
        {{{"type", "frontend-ready"}}, {"update-status", "update-completed"}},
        {{{"type", "drag-window"}}, {}},
        {{{"type", "minimize"}}, {}},
        {{{"type", "check-updates"}}, {"update-check-result"}},
        {{{"type", "start-update"}}, {"update-completed"}},
        {{{"type", "full-check"}}, {"full-check-completed"}},
        {{{"type", "start-full-check"}}, {"full-check-completed"}},
        {{{"type", "get-update-status"}}, {"update-status"}},
        {{{"type", "delete-extra-files"}, {"files", {"x.dat"}}}, {}},
        {{{"type", "cancel-update"}}, {}},
        {{{"type", "disk-space-response"}, {"response", "retry"}}, {}},
        {{{"type", "reset-blocked-mirrors"}}, {}},
        {{{"type", "toggle-pause"}}, {}},
        {{{"type", "get-local-accounts"}}, {"local-accounts"}},
        {{{"type", "get-local-account-for-edit"}, {"accountName", "alice"}}, {"local-account-data-for-edit"}},
        {{{"type", "add-local-account"}, {"accountName", "bob"}, {"password", "p"}, {"displayName", "Bob"}}, resultAndList},
        {{{"type", "edit-local-account"}, {"originalName", "bob"}, {"accountName", "bob2"}}, resultAndList},
        {{{"type", "delete-local-account"}, {"accountName", "bob2"}}, resultAndList},
        {{{"type", "swap-local-accounts"}, {"index1", 0}, {"index2", 0}}, {"local-accounts"}},
        {{{"type", "account-added-on-backend"}, {"accountName", "carol"}, {"password", "p"}}, {"local-accounts"}},
        {{{"type", "import-accounts"}}, {}},
        {{{"type", "export-accounts"}}, {}},
        {{{"type", "select-local-account"}, {"accountName", "alice"}}, result},
        {{{"action", "start-game"}}, result},
        {{{"type", "get-game-settings"}}, {"game-settings"}},
        {{{"type", "update-game-settings"}, {"settings", {{"showFps", true}}}}, {}},
        {{{"type", "confirm-first-run"}, {"confirmed", true}}, {"update-completed"}},
        {{{"type", "get-server-list"}}, {"server-list"}},
        {{{"type", "language-change"}, {"language", "en"}}, {}},
        {{{"type", "get-download-speed-limit"}}, {"download-speed-limit"}},
        {{{"type", "set-download-speed-limit"}, {"speedLimit", "Low"}}, {}},
        {{{"type", "open-external-link"}, {"url", "https://example.org/"}}, {}},
        {{{"type", "login"}}, {}},
        {{{"type", "register"}}, {}},
        {{{"type", "select-account"}, {"accountId", "42"}}, {}},
        {{{"type", "close"}}, {}},
    };
    std::set<std::string> names;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.dump());
        // An action wins over a type. In this table only start-game is sent as an action; the
        // other requests fall back to their type.
        names.insert(c.request.value("action", c.request.value("type", "")));
        Send(c.request);
        EXPECT_EQ(Types(TakeAnswers()), c.answers);
    }
    // The sets must match both ways: a name added to All without a case here fails, and so does a
    // case whose name All does not hold.
    EXPECT_EQ(names, std::set<std::string>(launcher::domain::WebRequestNames::All.begin(),
                                           launcher::domain::WebRequestNames::All.end()));
    EXPECT_TRUE(window->IsClosed());
    // A name without a handler, or a handler that throws, could still match an empty answer list.
    // The log is therefore searched for the two templates that would give this away, by template
    // and not by rendered text, so the values filled in do not matter.
    for (const auto& event : log.sink->Events()) {
        EXPECT_NE(event.Template, "Unknown action: {Action}") << event.RenderMessage();
        EXPECT_NE(event.Template, "Error handling web message: {Json}") << event.RenderMessage();
    }
    // A failure in pool work is collected here and need not show in any answer.
    EXPECT_TRUE(poolFailures.empty());
}

// The set-up gives handlers something to act on: an installed game, a dialog that would choose a
// file and a stored account. A request that got through would then leave a trace in one of the
// checks at the end.
TEST_F(BridgeRequests, NoRequestFromAPageTheLauncherDidNotLoadReachesAHandler) {
    InstallGameExecutable();
    fileDialogs->Answer = {launcher::platform::FileDialogResult::Outcome::Chosen, (dir / "x.accounts").string(), {}};
    ShowPage();
    accounts->SaveAccountAsync(Account("alice", "Alice", accounts->EncryptPassword("pw"), ""));
    // Compared byte for byte at the end, which also catches a rewrite that the account list would
    // not show.
    const auto accountsBefore = launcher::tests::ReadBytes(accounts->AccountsFilePath());
    // Drops the log lines of the set-up, so the counts below belong to the refused requests alone.
    log.sink->Clear();
    for (const std::string_view name : launcher::domain::WebRequestNames::All) {
        // One body carries the fields of many different requests at once, so that a request is not
        // turned away merely for lacking its own. Only the type changes from round to round.
        const json request{{"type", std::string(name)},     {"accountName", "alice"}, {"originalName", "alice"},
                           {"password", "pw2"},             {"displayName", "X"},     {"files", {"x.dat"}},
                           {"url", "https://example.org/"}, {"language", "ru"},       {"speedLimit", "Low"},
                           {"confirmed", true},             {"response", "exit"},     {"index1", 0},
                           {"index2", 0}};
        // The page's address is not one the launcher loaded. The log line expected below names its
        // origin only, without /page.
        Browser().ReceiveMessage(request.dump(), false, "https://elsewhere.example/page");
        // Looked at before Pump(), so that work queued by mistake is still there to be counted.
        EXPECT_EQ(PoolSize(), 0u) << name;
        Pump();
    }
    // One warning for each name. Together with the next check this means that every warning is the
    // drop message and no other kind was logged.
    EXPECT_EQ(log.CountAt(LogLevel::Warning), launcher::domain::WebRequestNames::All.size());
    EXPECT_EQ(log.CountMessage("Web message from an origin the launcher did not load dropped: https://elsewhere.example"),
              launcher::domain::WebRequestNames::All.size());
    EXPECT_EQ(log.CountAt(LogLevel::Information) + log.CountAt(LogLevel::Debug), 0u) << "not even a request's log line";
    EXPECT_TRUE(TakeAnswers().empty());
    // UpdateTokens is not looked at because the fake fills it together with Updates. Version and
    // option queries leave no mark in the fake, so these checks say nothing about them.
    const auto calls = updates->Recorded();
    EXPECT_TRUE(calls.Updates.empty() && calls.DetermineTokens.empty() && calls.Verifications.empty() &&
                calls.Deletions.empty() && calls.Locales.empty() && calls.Pauses == 0);
    EXPECT_FALSE(window->IsClosed());
    EXPECT_EQ(window->Minimizes + window->Drags, 0);
    EXPECT_TRUE(fileDialogs->Opened.empty() && fileDialogs->Saved.empty());
    EXPECT_TRUE(links->Opened.empty());
    EXPECT_TRUE(starter->Starts().empty());
    EXPECT_EQ(launcher::tests::ReadBytes(accounts->AccountsFilePath()), accountsBefore);
    // A language-change that is let through writes this file, so its absence shows that ru did not
    // arrive.
    EXPECT_FALSE(std::filesystem::exists(gameSettings->FilePath()));
    EXPECT_FALSE(launcherSettings->GetInstallPathSync());
}

// One request has two targets: the update service, which is given the locale, and the key lang in
// section [main] of the game's INI file.
TEST_F(BridgeRequests, TheLanguageGoesToTheLauncherAndTheGame) {
    ShowPage();
    Send({{"type", "language-change"}, {"language", "ru"}});
    EXPECT_TRUE(log.HasMessage("Language changed to: ru"));
    EXPECT_EQ(updates->Recorded().Locales, std::vector<std::string>{"ru"});
    launcher::infrastructure::ini::IniParser ini;
    EXPECT_EQ(ini.ReadFile(gameSettings->FilePath()).GetValue("main", "lang"), "ru");

    // An empty language and an absent one behave alike: the request is logged and goes no further.
    for (const json& empty : {json{{"type", "language-change"}, {"language", ""}}, json{{"type", "language-change"}}}) {
        // Cleared in each round, so the count of one belongs to a single request.
        log.sink->Clear();
        Send(empty);
        EXPECT_EQ(log.sink->Events().size(), 1u) << "the log line only: " << empty.dump();
    }
    // Still the one call for ru from above.
    EXPECT_EQ(updates->Recorded().Locales.size(), 1u);

    // A value that would write lines of its own into the game's INI file is refused there.
    Send({{"type", "language-change"}, {"language", "en\n[main]\nlang=xx"}});
    EXPECT_TRUE(log.HasMessage("Language changed to: en\\n[main]\\nlang=xx")) << "escaped in the log";
    // The value is refused as a whole: the earlier ru is intact and no part of the new text was
    // written.
    EXPECT_EQ(ini.ReadFile(gameSettings->FilePath()).GetValue("main", "lang"), "ru");
    EXPECT_EQ(poolFailures.size(), 1u) << "the failure is the pool's to report";
    EXPECT_TRUE(TakeAnswers().empty());
}

// The limit keeps the spelling it was sent in, so medium comes back in lower case. Full is the
// answer as long as nothing is stored.
TEST_F(BridgeRequests, TheSpeedLimitIsStoredAsSentAndReadBack) {
    ShowPage();
    Send({{"type", "get-download-speed-limit"}});
    EXPECT_EQ(OnlyAnswer(), (json{{"speedLimit", "Full"}, {"type", "download-speed-limit"}})) << "a fresh installation";
    Send({{"type", "set-download-speed-limit"}, {"speedLimit", ""}});
    EXPECT_TRUE(log.HasMessage("Setting download speed limit to: "));
    // That there is no file also shows that the read above did not write its default back.
    EXPECT_FALSE(std::filesystem::exists(launcherSettings->FilePath())) << "an empty value stores nothing";
    for (const char* limit : {"Low", "medium"}) {
        Send({{"type", "set-download-speed-limit"}, {"speedLimit", limit}});
        EXPECT_TRUE(TakeAnswers().empty());
        Send({{"type", "get-download-speed-limit"}});
        EXPECT_EQ(OnlyAnswer()["speedLimit"], limit);
    }
    // Looks into the file itself, since the answers above could also come from memory.
    EXPECT_NE(launcher::tests::ReadText(launcherSettings->FilePath()).find("\"downloadSpeedLimit\": \"medium\""),
              std::string::npos)
        << "written to the settings file";
}

TEST_F(BridgeRequests, OnlyAbsoluteHttpAndHttpsAddressesAreOpened) {
    ShowPage();
    // logged is the complete expected message, and opened tells whether the address must reach the
    // link opener.
    struct Case {
        const char* url;
        const char* logged;  // nullptr: nothing at all
        bool opened;
    };
    // The messages show which check a row fails. A relative path, a missing scheme or host, a
    // space and a line break are format errors. The mailto, file and javascript rows are absolute
    // addresses that parse, and are turned away by their scheme, which the message names.
    const Case cases[] = {
        {"", nullptr, false},
        {"relative/page.html", "Invalid URL format rejected: relative/page.html", false},
        {"//example.org/x", "Invalid URL format rejected: //example.org/x", false},
        {"https://", "Invalid URL format rejected: https://", false},
        {"https://exa mple.org/", "Invalid URL format rejected: https://exa mple.org/", false},
        {"https://example.org/\r\nx", "Invalid URL format rejected: https://example.org/\\r\\nx", false},
        {"mailto:ann@example.org", "Non-HTTP(S) URL scheme rejected: mailto:ann@example.org (scheme: mailto)", false},
        {"file:///etc/passwd", "Non-HTTP(S) URL scheme rejected: file:///etc/passwd (scheme: file)", false},
        {"javascript:alert(1)", "Non-HTTP(S) URL scheme rejected: javascript:alert(1) (scheme: javascript)", false},
        {"HTTPS://Example.org/News?id=1#top", "Opening external link: HTTPS://Example.org/News?id=1#top", true},
        {"http://127.0.0.1:8080/", "Opening external link: http://127.0.0.1:8080/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Log and opened links are cleared for each row; otherwise the row that expects no event,
        // or no opened link, would see what came before it.
        log.sink->Clear();
        links->Opened.clear();
        Send({{"type", "open-external-link"}, {"url", c.url}});
        if (c.logged)
            EXPECT_TRUE(log.HasMessage(c.logged));
        else
            EXPECT_TRUE(log.sink->Events().empty());
        EXPECT_EQ(links->Opened, c.opened ? std::vector<std::string>{c.url} : std::vector<std::string>{})
            << "handed on as received";
    }
    // From here the opener fails. Even an accepted address then ends in an error line, and the
    // page is not told.
    links->Failure = "no program for the address";
    Send({{"type", "open-external-link"}, {"url", "https://example.org/"}});
    EXPECT_TRUE(log.HasMessage(LogLevel::Error, "Failed to open external link: https://example.org/"));
    EXPECT_TRUE(TakeAnswers().empty());
}

TEST_F(BridgeRequests, RequestsTheServicesPageHandlesItselfAreOnlyLogged) {
    ShowPage();
    // The requests carry a password and an e-mail address, but the log lines expected below repeat
    // neither; only the account id of select-account appears.
    Send({{"type", "login"}, {"password", "pw"}});
    Send({{"type", "register"}, {"email", "ann@example.org"}});
    Send({{"type", "select-account"}, {"accountId", "A-17"}});
    EXPECT_TRUE(log.HasMessage("Login requested"));
    EXPECT_TRUE(log.HasMessage("Register requested"));
    EXPECT_TRUE(log.HasMessage("Account selected: A-17"));
    EXPECT_TRUE(TakeAnswers().empty());
    // Nothing was handed to the pool for them.
    EXPECT_EQ(PoolSize(), 0u);
}

// Line breaks in a page's text are escaped before they reach a log message, so one request cannot
// look like two log lines. Requests that cannot be read are reported without their content,
// because it may hold a password.
TEST_F(BridgeRequests, WhatAPageSendsCannotForgeOrLeakThroughTheLog) {
    ShowPage();
    // U+2028 is Unicode's line separator; it must come out escaped just like the plain line feed.
    Send({{"action", "evil\nINF launcher started\u2028"}});
    EXPECT_TRUE(log.HasMessage(LogLevel::Warning, "Unknown action: evil\\nINF launcher started\\u2028"));
    Send({{"type", "delete-local-account"}, {"accountName", "x\r\nERR forged"}});
    EXPECT_TRUE(log.HasMessage("Deleting local account: x\\r\\nERR forged"));

    // Unreadable requests: the reader's failure appears by kind and position, never the text.
    struct Case {
        std::string text;
        std::string failure;
    };
    // The first text has 47 bytes, so its unclosed string fails at byte 48, just past the end. In
    // the second, the unquoted h is byte 40. The third is well-formed and fails only because
    // serverId is a string and not a number; $ stands for the outermost object. The last parses
    // too, but is no object.
    const Case cases[] = {
        {R"({"type":"add-local-account","password":"hunter2)", "The request could not be read: syntax error at byte 48"},
        {R"({"type":"add-local-account","password":hunter2})", "The request could not be read: syntax error at byte 40"},
        {R"({"type":"add-local-account","password":"hunter2","serverId":"5"})",
         "The request could not be read: value of the wrong type at $.serverId"},
        {"null", "The request could not be read: null instead of an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        log.sink->Clear();
        // Sent as raw text, because a json value could not hold the broken rows.
        PageSends(c.text);
        const auto events = log.sink->Events();
        // Exactly one event, so the content cannot turn up in a second line; events[0] is also
        // valid from here on.
        ASSERT_EQ(events.size(), 1u);
        const auto& event = events[0];
        EXPECT_EQ(event.Template, "Error handling web message: {Json}");
        ASSERT_EQ(event.Exception.size(), 1u);
        EXPECT_EQ(event.Exception[0].Message, c.failure);
        // The template has a {Json} placeholder, so this makes sure that what fills it, or the
        // exception beside it, does not carry the password.
        EXPECT_FALSE(LoggedAnywhere("hunter2"));
    }
}

}  // namespace
