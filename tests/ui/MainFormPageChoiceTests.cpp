// The main window's load sequence and page choice over the fake browser: which page is shown,
// when, and which origins may talk to the launcher.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>

#include "launcher/infrastructure/logging/LogLevel.h"
#include "launcher/ui/EmbeddedUiServer.h"
#include "ui/MainFormTestHarness.h"

namespace {

using namespace std::chrono_literals;
using launcher::application::configuration::OfflineMode;
using launcher::infrastructure::logging::LogLevel;
using launcher::platform::WebErrorStatus;
using launcher::tests::MainFormHarness;
using launcher::ui::EmbeddedUiServer;
using launcher::ui::MainForm;

// Loaded without the time marker that candidates get, so tests compare it as an exact string.
const std::string kCarried = "launcher://app/index.html";

// The address loaded for a candidate: the candidate, then the marker with 13 digits of time.
void ExpectMarked(const std::string& address, const std::string& candidate, char separator) {
    // The marker goes at the very end of the candidate, even after a fragment, with & as the
    // separator when there is a query already and ? otherwise.
    const std::string prefix = candidate + separator + "launcher=true&t=";
    // This has to stop the helper, not just record a failure: with an address shorter than the
    // prefix, the substr() below would throw.
    ASSERT_EQ(address.substr(0, prefix.size()), prefix) << address;
    EXPECT_TRUE(std::regex_match(address.substr(prefix.size()), std::regex("[0-9]{13}"))) << address;
}

// Tests with a single scenario use the fixture's own harness; tests that loop over a table make a
// fresh MainFormHarness for each case, so that log counts and navigations start from nothing.
class MainFormPageChoice : public testing::Test, protected MainFormHarness {};

TEST_F(MainFormPageChoice, LoadSetsUpTheBrowserInOrderAndStartsThePageAndTheMonitor) {
    struct Case {
        bool devTools;
        size_t scripts;
    };
    // Without developer tools a second script is added, the key blocker; with them just the
    // version script is left.
    for (const Case& c : {Case{false, 2}, Case{true, 1}}) {
        MainFormHarness h;
        h.settings.IsOfflineMode = true;
        h.settings.IsDevToolsEnabled = c.devTools;
        h.Make().Show();
        SCOPED_TRACE(c.devTools ? "with --dev-tools" : "without --dev-tools");

        ASSERT_TRUE(h.window->BrowserOptionsUsed);
        const auto& options = *h.window->BrowserOptionsUsed;
        EXPECT_EQ(options.UserDataFolder, h.settings.UserDataFolder);
        struct stat info {};
        ASSERT_EQ(stat(options.UserDataFolder.c_str(), &info), 0) << "the data folder is made before the browser";
        // The folder is for its owner alone: no access bits for the group or others.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(options.AdditionalArguments, std::vector<std::string>{"--force-device-scale-factor=1"});
        EXPECT_EQ(options.ZoomFactor, 1.0);
        EXPECT_EQ(options.DefaultBackgroundColor.Red, 21);
        EXPECT_EQ(options.DefaultBackgroundColor.Green, 26);
        EXPECT_EQ(options.DefaultBackgroundColor.Blue, 22);
        EXPECT_EQ(options.CustomScheme, "launcher");

        auto& browser = h.Browser();
        EXPECT_FALSE(browser.ExternalDropAllowed);
        ASSERT_EQ(browser.Scripts.size(), c.scripts);
        EXPECT_EQ(browser.Scripts[0], "window.__LAUNCHER_VERSION__ = '1.2.3.4';");
        if (!c.devTools) {
            EXPECT_EQ(browser.Scripts[1], MainForm::KeyBlockerScript);
        }
        EXPECT_EQ(browser.DevToolsEnabled, c.devTools);
        EXPECT_EQ(h.log.HasMessage("DevTools enabled via command line argument"), c.devTools);

        // The handlers were there before the page loading began: its first navigation was seen.
        EXPECT_TRUE(h.log.HasMessage("Navigation STARTING: " + kCarried));
        EXPECT_TRUE(browser.HasMessageHandler());
        EXPECT_FALSE(h.window->Icon.empty()) << "the carried icon";
        EXPECT_EQ(h.window->Shows, 1);
        EXPECT_EQ(h.window->Reveals, 0) << "invisible until a page has loaded";
        // Offline mode has no candidate to time, so the one delayed task left is the monitor's.
        EXPECT_EQ(h.dispatcher->DelayedCount(), 1u) << "the process monitor";
    }
}

TEST_F(MainFormPageChoice, ABrowserThatCannotStartEndsTheLauncherAfterTheErrorBox) {
    // The fake window fails to create its browser with this text, which then appears in the error
    // box.
    window->RefuseBrowser = "no engine";
    Make().Show();
    EXPECT_TRUE(log.HasError("Failed to initialize WebView2"));
    ASSERT_EQ(boxes->Boxes.size(), 1u);
    EXPECT_EQ(boxes->Boxes[0].Text, "Failed to initialize WebView2: no engine");
    EXPECT_EQ(boxes->Boxes[0].Title, "Error");
    EXPECT_EQ(boxes->Boxes[0].Icon, launcher::platform::MessageBoxIcon::Error);
    EXPECT_TRUE(window->IsClosed());
    EXPECT_EQ(closedCalls, 1);
    EXPECT_TRUE(form->IsDisposed());
    // The failure stops the sequence before the window is shown, a lookup is made or the monitor
    // starts.
    EXPECT_EQ(window->Shows, 0);
    EXPECT_EQ(dns->Calls(), 0);
    EXPECT_EQ(dispatcher->DelayedCount(), 0u);
}

TEST_F(MainFormPageChoice, CandidatesComeFromTheRecordAndAreEachGivenTenSecondsThenTheCarriedPage) {
    // One record may list several candidates between semicolons. Blanks around each are cut, https
    // is assumed where no scheme is given, and a given scheme is kept as written, capitals
    // included.
    dns->Records = {"a.example; HTTP://B.example/x ;https://c.example/p?q=1;d.example/#frag"};
    Make().Show();
    EXPECT_TRUE(Navigations().empty()) << "the lookup runs on a worker";
    Pump();
    EXPECT_EQ(dns->Domains(), std::vector<std::string>{StartRecord});
    EXPECT_TRUE(log.HasMessage(std::string("Resolving launcher URL from DNS TXT record: ") + StartRecord));

    const std::vector<std::pair<std::string, char>> expected = {
        {"https://a.example", '?'}, {"HTTP://B.example/x", '?'}, {"https://c.example/p?q=1", '&'},
        {"https://d.example/#frag", '?'}};
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(Navigations().size(), i + 1);
        ExpectMarked(Navigations()[i], expected[i].first, expected[i].second);
        // 9999 ms leaves the wait open and the next millisecond ends it, so the switch comes at
        // exactly ten seconds, measured anew for each candidate. No navigation is completed in
        // this loop.
        Advance(9999ms);
        EXPECT_EQ(Navigations().size(), i + 1) << "still waiting for candidate " << i;
        Advance(1ms);
    }
    ASSERT_EQ(Navigations().size(), 5u);
    EXPECT_EQ(Navigations()[4], kCarried);
    EXPECT_EQ(log.CountMessage("Timeout waiting for frontend-ready from URL, trying next"), 4u);
    EXPECT_TRUE(log.HasMessage(LogLevel::Warning, "All URLs from DNS TXT record failed, using local fallback"));
    EXPECT_TRUE(Browser().HasResourceHandler());
    // Trusted origins are stored in lower case and cut to scheme and host, and a candidate that
    // timed out keeps its trust.
    EXPECT_EQ(form->TrustedOrigins(), (std::set<std::string>{"https://a.example", "http://b.example", "https://c.example",
                                                             "https://d.example", "launcher://app"}));
    EXPECT_TRUE(log.HasMessage(LogLevel::Warning, "Trusting a page served without encryption: http://b.example"));

    // The carried page shown after the give-up: its readiness changes nothing.
    Complete(true);
    PageSends(R"({"type":"frontend-ready"})");
    Advance(30s);
    EXPECT_EQ(Navigations().size(), 5u);
    EXPECT_FALSE(log.HasMessage("Frontend ready received, URL validated successfully"));
    EXPECT_EQ(window->Reveals, 1) << "revealed by the successful navigation";
}

TEST_F(MainFormPageChoice, ACandidateThatReportsReadyInTimeIsKeptAndRevealed) {
    dns->Records = {"a.example;b.example"};
    Make().Show();
    Pump();
    // Success of the navigation reveals the page but does not end the ten-second wait; that takes
    // a frontend-ready message from the page.
    Complete(true);
    EXPECT_EQ(window->Reveals, 1) << "a successful navigation reveals the page";
    Advance(9s);
    PageSends(R"({"type":"frontend-ready"})");
    EXPECT_EQ(log.CountMessage("Frontend ready, starting launcher location check"), 1u);
    EXPECT_EQ(log.CountMessage("Frontend ready received, URL validated successfully"), 1u);
    // The request name is read from either key and without letter case. A repeated message runs
    // the start-up steps again, but the page is validated just once.
    PageSends(R"({"action":"FRONTEND-READY"})");
    EXPECT_EQ(log.CountMessage("Frontend ready, starting launcher location check"), 2u);
    EXPECT_EQ(log.CountMessage("Frontend ready received, URL validated successfully"), 1u) << "accepted once";
    // Sixty seconds would be enough for several more waits, so a single navigation shows that the
    // timer is gone.
    Advance(60s);
    EXPECT_EQ(Navigations().size(), 1u) << "no further candidate";
    EXPECT_EQ(window->Reveals, 1);
    EXPECT_EQ(log.CountMessage("Timeout waiting for frontend-ready from URL, trying next"), 0u);
}

TEST_F(MainFormPageChoice, AFailedNavigationShowsTheCarriedPageAtOnceWhileTheWaitGoesOn) {
    struct Case {
        const char* name;
        bool carriedPageReportsFirst;
    };
    for (const Case& c : {Case{"carried page ready first", true}, Case{"wait runs out first", false}}) {
        SCOPED_TRACE(c.name);
        MainFormHarness h;
        // Two records with one candidate each work like one record with two.
        h.dns->Records = {"a.example", "b.example"};
        h.Make().Show();
        h.Pump();
        // The clock is not restarted by the fallback: four seconds pass here and six more below,
        // so the wait for the first candidate ends at ten and the second is tried.
        h.Advance(4s);
        h.Complete(false, WebErrorStatus::CannotConnect);
        EXPECT_TRUE(h.log.HasMessage(LogLevel::Warning, "Navigation failed with WebErrorStatus: CannotConnect, loading local fallback"));
        ASSERT_EQ(h.Navigations().size(), 2u);
        EXPECT_EQ(h.Navigations()[1], kCarried);
        h.Complete(true);
        // A ready message from the carried page ends the wait just like one from a candidate, so
        // the second candidate is not tried.
        if (c.carriedPageReportsFirst) {
            h.PageSends(R"({"type":"frontend-ready"})");
            h.Advance(30s);
            EXPECT_EQ(h.Navigations().size(), 2u) << "the carried page was accepted";
        } else {
            h.Advance(6s);
            ASSERT_EQ(h.Navigations().size(), 3u);
            ExpectMarked(h.Navigations()[2], "https://b.example", '?');
        }
    }
}

TEST_F(MainFormPageChoice, AnAbortedNavigationChangesNothing) {
    dns->Records = {"a.example"};
    Make().Show();
    Pump();
    // An aborted navigation is not treated as a failure: no carried page is loaded, and its
    // resource handler is not attached.
    Complete(false, WebErrorStatus::ConnectionAborted);
    EXPECT_TRUE(log.HasMessage("Navigation aborted (likely HMR or user cancel), not loading fallback"));
    EXPECT_EQ(Navigations().size(), 1u);
    EXPECT_FALSE(Browser().HasResourceHandler());
}

TEST_F(MainFormPageChoice, NoRecordOrARefusedFirstCandidateGivesTheCarriedPage) {
    struct Case {
        std::vector<std::string> records;
        bool refuse;
        const char* logged;
        LogLevel level;
    };
    // An empty answer is a warning, while a candidate the browser rejects outright is an error;
    // both end at the carried page after a single lookup.
    for (const Case& c : {Case{{}, false, "No records found in DNS TXT record for launcher.velmaride.test", LogLevel::Warning},
                          Case{{"bad^address"}, true, "Failed to resolve launcher URL from DNS TXT record", LogLevel::Error}}) {
        SCOPED_TRACE(c.logged);
        MainFormHarness h;
        h.dns->Records = c.records;
        h.Make().Show();
        // Set between Show(), which creates the browser, and Pump(), which delivers the lookup's
        // answer and starts the navigation to be refused.
        if (c.refuse) h.Browser().RefuseNextNavigation = "malformed";
        h.Pump();
        EXPECT_TRUE(h.log.HasMessage(c.level, c.logged));
        EXPECT_EQ(h.Navigations(), std::vector<std::string>{kCarried});
        EXPECT_EQ(h.dns->Calls(), 1);
    }
}

TEST_F(MainFormPageChoice, ForcedOfflineModesNeverAskDnsAndTellThePageWhichOneItIs) {
    struct Case {
        OfflineMode mode;
        bool offlineSwitch;
        bool asksDns;
        const char* pageScript;
    };
    // The page is told 1 or 2, and the switch and the mode Enabled share 1. Enabled still asks
    // DNS; it reaches the carried page here because the lookup finds no record.
    for (const Case& c : {Case{OfflineMode::Disabled, true, false, "window.__OFFLINE_MODE__ = 1;"},
                          Case{OfflineMode::AlwaysEnabled, false, false, "window.__OFFLINE_MODE__ = 2;"},
                          Case{OfflineMode::Enabled, false, true, "window.__OFFLINE_MODE__ = 1;"}}) {
        SCOPED_TRACE(c.pageScript);
        MainFormHarness h;
        h.settings.OfflineMode = c.mode;
        h.settings.IsOfflineMode = c.offlineSwitch;
        h.Make().Show();
        h.Pump();
        EXPECT_EQ(h.dns->Calls(), c.asksDns ? 1 : 0);
        EXPECT_EQ(h.log.HasMessage("Offline mode enabled, using local fallback"), !c.asksDns);
        ASSERT_EQ(h.Navigations(), std::vector<std::string>{kCarried}) << "no record: the carried page as well";
        // The mode is part of the served page itself, so the body is requested from the resource
        // handler and searched.
        const auto page = h.Browser().Request(kCarried);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->StatusCode, 200);
        EXPECT_NE(std::string(page->Body).find(c.pageScript), std::string::npos);
        EXPECT_NE(std::string(page->Body).find("window.__LAUNCHER_VERSION__ = '1.2.3.4';"), std::string::npos);
    }
}

TEST_F(MainFormPageChoice, TheCarriedPageFailingToLoadIsNotLoadedAgain) {
    settings.IsOfflineMode = true;
    Make().Show();
    Complete(false, WebErrorStatus::Unknown);
    // Long enough for a delayed retry to show itself.
    Advance(60s);
    EXPECT_EQ(log.CountMessage("Navigation STARTING: " + kCarried), 1u) << "no reload loop";
    EXPECT_TRUE(log.HasMessage(LogLevel::Error, "The carried page failed to load (WebErrorStatus: Unknown), not loading it again"));
    ASSERT_EQ(boxes->Boxes.size(), 1u);
    EXPECT_EQ(boxes->Boxes[0].Text, "Failed to initialize WebView2: The launcher page could not be loaded (Unknown)");
    EXPECT_TRUE(window->IsClosed());
    EXPECT_EQ(closedCalls, 1);
}

// Only the launcher's own load of the carried page failing ends the launcher: a page that opens
// a missing address of that origin by itself (any page shown can) gets the carried page back.
TEST_F(MainFormPageChoice, APageOpeningAMissingAddressOfTheCarriedOriginGetsTheCarriedPageBack) {
    settings.IsOfflineMode = true;
    Make().Show();
    Complete(true);
    // A navigation the page starts: it is not listed in Navigations(), which holds the launcher's
    // own requests.
    Browser().StartNavigation("launcher://app/missing.html");
    Complete(false, WebErrorStatus::Unknown);
    EXPECT_TRUE(boxes->Boxes.empty());
    ASSERT_FALSE(window->IsClosed());
    EXPECT_TRUE(log.HasMessage(LogLevel::Warning, "Navigation failed with WebErrorStatus: Unknown, loading local fallback"));
    EXPECT_EQ(Navigations(), (std::vector<std::string>{kCarried, kCarried}));

    Complete(false, WebErrorStatus::Unknown);  // the launcher's own load of it
    EXPECT_EQ(boxes->Boxes.size(), 1u);
    EXPECT_TRUE(window->IsClosed());
    EXPECT_EQ(log.CountMessage("Navigation STARTING: " + kCarried), 2u);
}

TEST_F(MainFormPageChoice, TheCarriedPageFailingWhileACandidateIsValidatedLeavesTheNextCandidateToTheWait) {
    dns->Records = {"a.example", "b.example"};
    Make().Show();
    Pump();
    Complete(false, WebErrorStatus::HostNameNotResolved);
    // The carried page's own failure is not fatal here, because the wait for the first candidate
    // is still running and will lead to the second.
    Complete(false, WebErrorStatus::Unknown);  // the carried page
    EXPECT_TRUE(boxes->Boxes.empty());
    EXPECT_EQ(Navigations().size(), 2u);
    // No time has passed since the first navigation, so the full ten seconds are needed.
    Advance(10s);
    ASSERT_EQ(Navigations().size(), 3u);
    ExpectMarked(Navigations()[2], "https://b.example", '?');
}

TEST_F(MainFormPageChoice, RetryDetachesTheCarriedPageAndAsksDnsAgainFromTheFirstCandidate) {
    Make().Show();
    Pump();  // no record: the carried page
    Complete(true);
    // A second fall-back must not leave a second subscription behind.
    form->LoadLocalFallback();
    Complete(true);
    ASSERT_TRUE(Browser().HasResourceHandler());

    // The records change after the first lookup, so reaching a candidate proves that the retry
    // asks again instead of reusing the old answer.
    dns->Records = {"a.example", "b.example"};
    PageSends(R"({"type":"retry_connection"})");
    EXPECT_TRUE(log.HasMessage("Retry connection requested from offline mode"));
    EXPECT_FALSE(Browser().HasResourceHandler()) << "one retry deactivates the server";
    EXPECT_FALSE(Browser().Request(kCarried));
    EXPECT_EQ(dns->Calls(), 2);
    // The two loads of the carried page are the first two navigations; the retry's candidate is
    // the third.
    ASSERT_EQ(Navigations().size(), 3u);
    ExpectMarked(Navigations()[2], "https://a.example", '?');
}

TEST_F(MainFormPageChoice, ANewPageChoiceSupersedesTheOneStillWaitingForItsAnswer) {
    dns->Records = {"old.example"};
    Make().Show();  // the first lookup waits in the pool
    dns->Records = {"new.example"};
    // Both page choices have a lookup waiting in the pool when Pump() runs them; two accepted
    // answers would give two navigations.
    form->LoadLauncherPageAsync();
    Pump();
    ASSERT_EQ(Navigations().size(), 1u) << "the older answer is ignored";
    EXPECT_EQ(Navigations()[0].rfind("https://new.example?", 0), 0u) << Navigations()[0];
}

TEST_F(MainFormPageChoice, ARedirectOfALauncherNavigationIsTrustedButAPageNavigationIsNot) {
    dns->Records = {"a.example"};
    Make().Show();
    Pump();
    // The redirect belongs to a navigation the launcher asked for, so the address it ends at is
    // trusted, and the ready message from there is accepted.
    Browser().Redirect("https://www.a.example/home");
    Complete(true);
    EXPECT_TRUE(form->TrustedOrigins().contains("https://www.a.example"));
    PageSends(R"({"type":"frontend-ready"})");
    EXPECT_TRUE(log.HasMessage("Frontend ready received, URL validated successfully"));

    // A link inside the service's page leads elsewhere: that page is not the launcher's.
    Browser().StartNavigation("https://elsewhere.example/");
    Complete(true);
    // Loading successfully is not enough: trust follows from who started the navigation.
    EXPECT_FALSE(form->TrustedOrigins().contains("https://elsewhere.example"));
    PageSends(R"({"action":"close"})");
    EXPECT_FALSE(window->IsClosed());
    EXPECT_TRUE(log.HasMessage(LogLevel::Warning,
                               "Web message from an origin the launcher did not load dropped: https://elsewhere.example"));
}

TEST_F(MainFormPageChoice, ALauncherNavigationThatNeverStartsLendsItsTrustToNoLaterPageNavigation) {
    dns->Records = {"a.example/#/home"};
    Make().Show();
    Pump();
    Complete(true);
    // The page asks for a retry: the same candidate differs from the shown page only in its
    // fragment, so the browser starts no navigation for it.
    Browser().StartNavigationsAtOnce = false;
    PageSends(R"({"type":"retry_connection"})");
    Pump();
    // The fake records the request without starting it, so the form is left expecting a start that
    // does not come.
    ASSERT_EQ(Navigations().size(), 2u);

    // A link of the page then leads elsewhere, and that page redirects: neither is trusted.
    Browser().StartNavigation("https://elsewhere.example/");
    // A redirect is trusted when it belongs to a launcher navigation, so this one must not pick up
    // the trust left waiting either.
    Browser().Redirect("https://further.example/");
    Complete(true);
    EXPECT_FALSE(form->TrustedOrigins().contains("https://elsewhere.example"));
    EXPECT_FALSE(form->TrustedOrigins().contains("https://further.example"));
}

TEST_F(MainFormPageChoice, ACrashedWebProcessReloadsThePageOnceUntilAPageLoadsAgain) {
    settings.IsOfflineMode = true;
    Make().Show();
    Complete(true);
    Browser().TerminateWebProcess();
    EXPECT_EQ(Browser().Reloads, 1);
    EXPECT_TRUE(log.HasMessage(LogLevel::Error, "Web process terminated (Crashed), reloading the page"));
    // A page that loads restores the single reload, so the next crash is answered with another
    // one.
    Complete(true);
    Browser().TerminateWebProcess(launcher::platform::WebProcessTermination::ExceededMemoryLimit);
    EXPECT_EQ(Browser().Reloads, 2) << "the page had loaded again in between";
    EXPECT_TRUE(boxes->Boxes.empty());

    // There was no Complete() since the last reload, so this crash counts as the second in a row
    // although its reason differs from the one before: the launcher shows the error box and
    // closes.
    Browser().TerminateWebProcess();
    EXPECT_EQ(log.CountMessage("Web process terminated (Crashed), reloading the page"), 1u)
        << "a second crash before any page loaded is not retried";
    EXPECT_TRUE(log.HasMessage(LogLevel::Error, "Web process terminated again (Crashed) before a page loaded, giving up"));
    ASSERT_EQ(boxes->Boxes.size(), 1u);
    EXPECT_EQ(boxes->Boxes[0].Text, "Failed to initialize WebView2: The page's web process ended (Crashed)");
    EXPECT_TRUE(window->IsClosed());
}

TEST_F(MainFormPageChoice, ClosingStopsTheTimersAndIgnoresALookupStillRunning) {
    dns->Records = {"a.example"};
    Make().Show();
    // Makes sure the lookup is still waiting in the pool when the exit is requested.
    ASSERT_EQ(PoolSize(), 1u);
    form->RequestApplicationExit();
    EXPECT_TRUE(window->IsClosed());
    EXPECT_TRUE(form->IsDisposed());
    EXPECT_EQ(closedCalls, 1);
    EXPECT_EQ(dispatcher->DelayedCount(), 0u) << "monitor stopped";
    Pump();
    // The lookup itself is not called back: it runs once, and its answer is then dropped.
    EXPECT_EQ(dns->Calls(), 1);
    // Matched by the message template with its placeholder, so an entry for whatever address would
    // be found.
    EXPECT_FALSE(log.Has(LogLevel::Information, "Navigating to URL from DNS TXT record: {Url}"))
        << "the late answer found the form disposed";
    EXPECT_FALSE(log.HasMessage("LoadLocalFallback started"));
    // Disposing again must not report the close a second time.
    form->Dispose();
    EXPECT_EQ(closedCalls, 1);
}

}  // namespace
