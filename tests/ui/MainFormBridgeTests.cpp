// The main window's side of the page channel over the fake browser: who may send requests,
// where messages to the page go (and from which threads), and the process monitor's pushes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

#include "launcher/domain/LocalAccountsListMessage.h"
#include "launcher/domain/UpdateErrorMessage.h"
#include "launcher/infrastructure/logging/LogLevel.h"
#include "support/FakeGameClient.h"
#include "ui/MainFormTestHarness.h"

namespace {

using namespace std::chrono_literals;
using launcher::domain::Account;
using launcher::domain::UpdateErrorMessage;
using launcher::infrastructure::logging::LogLevel;
using launcher::tests::MainFormHarness;

// The harness is inherited as protected, and each TEST_F body is a class derived from this one, so
// tests reach the form, the fake window, the log and the dispatcher directly. Nothing is shown
// until a test calls Make() and Show().
class MainFormBridge : public testing::Test, protected MainFormHarness {
protected:
    // The carried page, loaded and shown.
    void ShowCarriedPage() {
        // Must be set before Show(): with it the form goes straight to the carried page without a
        // DNS lookup, so a single Complete(true) finishes the loading.
        settings.IsOfflineMode = true;
        Make().Show();
        Complete(true);
    }
    // Delivers text as if the page at source had posted it; the browser takes isString before
    // source. Pump() then runs what the message queued, so expectations after the call see its
    // effects.
    void Receive(const std::string& text, const std::string& source, bool isString = false) {
        Browser().ReceiveMessage(text, isString, source);
        Pump();
    }
};

TEST_F(MainFormBridge, WindowRequestsAreTakenFromTrustedOriginsOnly) {
    ShowCarriedPage();
    Receive(R"({"type":"drag-window","x":10,"y":20})", "launcher://app/index.html", true);
    EXPECT_EQ(window->Drags, 1) << "a request posted as a string";
    Receive(R"({"action":"minimize"})", "LAUNCHER://App/index.html#top");
    EXPECT_EQ(window->Minimizes, 1) << "origins compare without letter case";

    // The scheme and the host must both match: the first address shares only the scheme with the
    // loaded page, the second only the host.
    for (const char* untrusted : {"launcher://other/index.html", "https://app/index.html", "about:blank", ""}) {
        Receive(R"({"action":"close"})", untrusted);
        EXPECT_FALSE(window->IsClosed()) << untrusted;
    }
    // One warning for each of the four refused messages; the two accepted before them added none.
    EXPECT_EQ(log.CountAt(LogLevel::Warning), 4u);
    EXPECT_TRUE(log.HasMessage(LogLevel::Warning,
                               "Web message from an origin the launcher did not load dropped: launcher://other"));

    window->RefuseDrag = "No button press to drag from";
    Receive(R"({"action":"drag-window"})", "launcher://app/index.html");
    EXPECT_TRUE(log.HasError("Error dragging window"));

    Receive(R"({"action":"close"})", "launcher://app/index.html");
    EXPECT_TRUE(window->IsClosed());
    EXPECT_EQ(closedCalls, 1);
}

TEST_F(MainFormBridge, MessagesReachOnlyAPageOfAnOriginTheLauncherLoaded) {
    Make();
    // Sent before Show() has created a browser: the message is dropped, not kept for later, as the
    // single post counted below shows.
    form->SendMessageToWeb(UpdateErrorMessage{.Error = "early"});
    EXPECT_TRUE(log.HasMessage(LogLevel::Warning, "Cannot send message - WebView2 not initialized"));

    settings.IsOfflineMode = true;
    form->Show();
    Complete(true);
    form->SendMessageToWeb(UpdateErrorMessage{.Error = "shown"});
    ASSERT_EQ(Browser().Posted.size(), 1u);
    EXPECT_EQ(Browser().Posted[0].TargetOrigin, "launcher://app");
    const auto json = nlohmann::json::parse(Browser().Posted[0].Json);
    EXPECT_EQ(json, (nlohmann::json{{"error", "shown"}, {"type", "update-error"}}));

    // The page took the player elsewhere: nothing of the launcher's goes there.
    Browser().StartNavigation("https://elsewhere.example/");
    // The navigation succeeds, but the page started it, so its origin is not added to the ones the
    // launcher loaded and the post count stays at 1.
    Complete(true);
    form->SendMessageToWeb(UpdateErrorMessage{.Error = "elsewhere"});
    EXPECT_EQ(Browser().Posted.size(), 1u);
}

TEST_F(MainFormBridge, WorkersPostThroughTheWindowThreadInTheirOrderAndAreReleasedWhenItEnds) {
    ShowCarriedPage();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) form->SendMessageToWeb(UpdateErrorMessage{.Error = std::to_string(i)});
        done = true;
    });
    // Each send waits for the window thread, which is this one, so the queue must be run here
    // before the join; joining first would leave both threads waiting. The loop gives up after 200
    // turns of at most 50 ms waiting, about ten seconds.
    for (int turns = 0; !done && turns < 200; ++turns)
        if (dispatcher->WaitForQueued(50ms)) dispatcher->RunPending();
    worker.join();
    ASSERT_EQ(Browser().Posted.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(nlohmann::json::parse(Browser().Posted[i].Json)["error"], std::to_string(i));

    // A worker waiting for the window thread when the loop ends returns without posting.
    std::thread late([&] { form->SendMessageToWeb(UpdateErrorMessage{.Error = "late"}); });
    // The post must be in the queue before Shutdown(), or the test would not cover a worker that
    // is already waiting.
    ASSERT_TRUE(dispatcher->WaitForQueued(5s));
    dispatcher->Shutdown();
    late.join();
    EXPECT_EQ(Browser().Posted.size(), 3u);
    EXPECT_FALSE(log.HasError("Error sending message to web"));
}

// Real game clients, found through /proc and their protection blocks, as the monitor finds them.
TEST_F(MainFormBridge, TheMonitorRecordsRunningGamesEveryFiveSecondsAndPushesOnlyChanges) {
    // Games are looked for among the machine's real processes, so the process id in the names
    // keeps this run's accounts apart from those of another run.
    const std::string alice = "alice" + std::to_string(getpid());
    const std::string bob = "bob" + std::to_string(getpid());
    ShowCarriedPage();
    accounts->SaveAccountAsync(Account(alice, "Alice", {}, "1234", 2, 1));
    accounts->SaveAccountAsync(Account(bob, "", {}, ""));
    const auto exe = launcher::tests::InstallFakeGameClient(dir / "game" / "system" / gameProgram);

    dispatcher->AdvanceBy(4999ms);
    EXPECT_EQ(PoolSize(), 0u);
    dispatcher->AdvanceBy(1ms);
    EXPECT_EQ(PoolSize(), 1u) << "the first pass after five seconds";
    Pump();
    EXPECT_TRUE(Delivered().empty()) << "no game: nothing changed";
    dispatcher->AdvanceBy(5000ms);
    EXPECT_EQ(PoolSize(), 1u) << "then every five seconds";
    Pump();

    auto listed = [&](size_t index) { return nlohmann::json::parse(Delivered().at(index)); };
    {
        // The process gets its account name through the environment, and must be ready before the
        // pass that is to find it.
        launcher::tests::FakeGameClientProcess game(exe, {}, {{"FAKE_GAME_CLIENT_ACCOUNT", alice}});
        ASSERT_TRUE(game.WaitUntilReady());
        form->CheckRunningProcesses();
        ASSERT_EQ(Delivered().size(), 1u);
        const auto list = listed(0);
        EXPECT_EQ(list["type"], "local-accounts");
        ASSERT_EQ(list["accounts"].size(), 2u);
        EXPECT_EQ(list["accounts"][0]["name"], alice);
        EXPECT_EQ(list["accounts"][0]["processId"], game.Pid());
        EXPECT_EQ(list["accounts"][0]["isGameRunning"], true);
        EXPECT_EQ(list["accounts"][1]["displayName"], bob);
        EXPECT_EQ(list["accounts"][1]["isGameRunning"], false);
        EXPECT_EQ(accounts->GetAccountAsync(alice)->ProcessId(), game.Pid());

        form->CheckRunningProcesses();
        EXPECT_EQ(Delivered().size(), 1u) << "still running: no push";
        game.Stop();
    }
    // With the process gone the next pass sees a change from its id to 0, which gives the second
    // push.
    form->CheckRunningProcesses();
    ASSERT_EQ(Delivered().size(), 2u);
    EXPECT_EQ(listed(1)["accounts"][0]["processId"], 0);
    EXPECT_EQ(listed(1)["accounts"][0]["isGameRunning"], false);
    EXPECT_EQ(log.CountAt(LogLevel::Error), 0u);

    form->Close();
    form->CheckRunningProcesses();  // a pass that was already running when the window closed
    // The late pass must not schedule another one after the close.
    EXPECT_EQ(dispatcher->DelayedCount(), 0u);
}

}  // namespace
