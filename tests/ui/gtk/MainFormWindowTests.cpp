// The main window on a real display: the page it chooses loads in WebKitGTK, announces itself,
// and gets what the launcher sends it, from the window thread and from workers.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <iostream>
#include <mutex>
#include <thread>

#include "launcher/domain/UpdateErrorMessage.h"
#include "launcher/ui/gtk/GtkMainWindowHost.h"
#include "platform/gtk/BrowserTestHost.h"
#include "support/FakeGameClient.h"
#include "ui/MainFormTestHarness.h"

namespace {

using namespace std::chrono_literals;
using launcher::domain::Account;
using launcher::domain::UpdateErrorMessage;
using launcher::tests::BrowserTestHost;
using launcher::ui::gtk::GtkMainWindowHost;

// The harness base supplies the log, settings, accounts and services that the tests hand to the
// host. The test's own thread is the window thread, so nothing happens in the page unless a helper
// here, or host.Run(), is turning the loop.
class MainFormWindow : public testing::Test, protected launcher::tests::MainFormTestServices {
protected:
    void SetUp() override {
        std::string reason;
        // A skip raised in SetUp also keeps the test body from running, so no window is attempted
        // without a display.
        if (!BrowserTestHost::DisplayAvailable(&reason)) GTEST_SKIP() << reason;
    }
    bool LoggedReady() const { return log.HasMessage("Frontend ready, starting launcher location check"); }
    static std::string Evaluate(GtkMainWindowHost& host, const std::string& script) {
        return BrowserTestHost::EvaluateIn(*host.Window().WebKitControl(), script).value_or("(failed)");
    }
    // Lets the page close the window and runs the launcher's window loop until it has ended.
    static void CloseFromThePage(GtkMainWindowHost& host) {
        // Posted first, so the script runs once host.Run() below is turning the loop. The trailing
        // 0 gives the script a plain number as its result.
        host.Dispatcher().Post([&host] {
            host.Window().WebKitControl()->EvaluateScript("window.chrome.webview.postMessage({action: 'close'}); 0",
                                                           [](std::optional<std::string>) {});
        });
        // Bounded: a page that never closes ends the loop here, and the test fails below.
        host.Dispatcher().PostDelayed(20s, [&host] { host.Dispatcher().Quit(); });
        EXPECT_EQ(host.Run(), 0);
        EXPECT_TRUE(host.Window().IsClosed());
        EXPECT_TRUE(host.Form().IsDisposed());
    }
};

TEST_F(MainFormWindow, TheCarriedPageReportsReadyAndShowsTheGameTheMonitorFinds) {
    // The process id keeps two test runs at the same time from using one account name. The saved
    // account and the game's environment must carry the same name for the two to be matched.
    const std::string alice = "aldric" + std::to_string(getpid());
    settings.IsOfflineMode = true;
    auto services = MakeServices();
    accounts->SaveAccountAsync(Account(alice, "Aldric the Bold", {}, "", 1, 2));
    const auto exe = launcher::tests::InstallFakeGameClient(dir / "game" / "system" / gameProgram);
    launcher::tests::FakeGameClientProcess game(exe, {}, {{"FAKE_GAME_CLIENT_ACCOUNT", alice}});
    // The game must be up before the host exists, so that the monitor's first pass can already
    // find it.
    ASSERT_TRUE(game.WaitUntilReady());

    GtkMainWindowHost host(log.logger, services, settings);
    host.Form().Show();
    ASSERT_TRUE(BrowserTestHost::RunLoopUntil([&] { return LoggedReady(); }));
    EXPECT_TRUE(host.Window().IsRevealed());
    EXPECT_EQ(Evaluate(host, "window.__LAUNCHER_VERSION__"), "\"1.2.3.4\"");
    EXPECT_EQ(Evaluate(host, "window.__OFFLINE_MODE__"), "1");
    // Without "--dev-tools" the page cannot be reloaded from the keyboard; other keys pass.
    EXPECT_EQ(Evaluate(host, R"((() => {
        const fire = (init) => {
          const event = new KeyboardEvent('keydown', Object.assign({cancelable: true}, init));
          window.dispatchEvent(event);
          return event.defaultPrevented;
        };
        return [fire({code: 'F5'}), fire({code: 'F5', altKey: true}), fire({code: 'KeyR', ctrlKey: true, shiftKey: true}),
                fire({code: 'KeyR'}), fire({code: 'KeyT', ctrlKey: true})];
      })())"),
              "[true,true,true,false,false]");

    // The monitor's first pass (after five seconds) records the game and pushes the list.
    ASSERT_TRUE(BrowserTestHost::RunLoopUntil(
        [&] { return Evaluate(host, "[...document.querySelectorAll('.running')].filter((e) => !e.hidden).length") == "1"; },
        20s));
    // Ties the mark on the page to this very process, not just to some running game.
    EXPECT_EQ(accounts->GetAccountAsync(alice)->ProcessId(), game.Pid());
    // The condition is never true, so the loop simply turns for the full 400 ms and the result is
    // of no interest.
    BrowserTestHost::RunLoopUntil([] { return false; }, 400ms);  // transitions settle
    const std::filesystem::path file = std::filesystem::path(LAUNCHER_SCREENSHOT_DIR) / "main-window-carried-page.png";
    ASSERT_TRUE(BrowserTestHost::SnapshotOf(*host.Window().WebKitControl(), file));
    std::cout << "screenshot: " << file.string() << std::endl;

    CloseFromThePage(host);
}

TEST_F(MainFormWindow, ARemotePageFromTheRecordIsAcceptedWhenItReportsReadyAndHearsFromWorkers) {
    httplib::Server server;
    // The request handler runs on a server thread while the test reads the list on its own, so
    // both sides take this lock.
    std::mutex mutex;
    std::vector<std::string> queries;
    server.Get("/", [&](const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(mutex);
            queries.push_back(request.get_param_value("launcher") + "/" + request.get_param_value("t"));
        }
        response.set_content(R"(<!doctype html><html><head><title>Service</title></head><body>
<script>
  window.got = [];
  // What the worker sends; the start-up steps after frontend-ready send their own messages too.
  window.chrome.webview.addEventListener('message', (event) => {
    if (event.data.type === 'update-error') window.got.push(event.data.error);
  });
  window.chrome.webview.postMessage({type: 'frontend-ready'});
</script></body></html>)",
                             "text/html");
    });
    // Limits how long an idle connection from the page can occupy a server thread, which the join
    // at the end has to wait for.
    server.set_keep_alive_timeout(1);
    // Binding before the thread starts makes the port known here, in time for the record. A failed
    // bind gives a value that is not positive.
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    // The record ends in a slash, but the trusted origin checked below is stored without one.
    dns->Records = {origin + "/"};

    {
        // The host lives in an inner block so that the window and its page are gone before the
        // server is stopped.
        GtkMainWindowHost host(log.logger, MakeServices(), settings);
        host.Form().Show();
        ASSERT_TRUE(BrowserTestHost::RunLoopUntil(
            [&] { return log.HasMessage("Frontend ready received, URL validated successfully"); }));
        EXPECT_TRUE(host.Window().IsRevealed());
        EXPECT_TRUE(host.Form().TrustedOrigins().contains(origin));
        // rfind from position 0 that yields 0 is a prefix test; the value of t changes, so the
        // full address cannot be compared.
        EXPECT_EQ(host.Window().BrowserControl()->Source().rfind(origin + "/?launcher=true&t=", 0), 0u);
        {
            std::lock_guard lock(mutex);
            // Exactly one request: the page was not loaded a second time on its way to being
            // accepted.
            ASSERT_EQ(queries.size(), 1u);
            EXPECT_EQ(queries[0].substr(0, 5), "true/");
            // "true/" takes 5 characters and t takes 13, so the entry is 18 long.
            EXPECT_EQ(queries[0].size(), 5u + 13u) << queries[0];
        }

        std::atomic<bool> sent{false};
        std::thread worker([&] {
            for (const char* text : {"one", "two", "three"}) host.Form().SendMessageToWeb(UpdateErrorMessage{.Error = text});
            sent = true;
        });
        // The loop has to turn while the worker sends. Joining at once would stop it, and a send
        // that waits for the window thread would then never return.
        ASSERT_TRUE(BrowserTestHost::RunLoopUntil([&] { return sent.load(); }));
        worker.join();
        // The script returns a string that itself holds JSON, so its inner quotes arrive escaped.
        // Comparing the whole array checks the order as well as the arrival.
        EXPECT_TRUE(BrowserTestHost::RunLoopUntil(
            [&] { return Evaluate(host, "JSON.stringify(window.got)") == R"("[\"one\",\"two\",\"three\"]")"; }))
            << Evaluate(host, "JSON.stringify(window.got)");
        // The remote page was kept; the launcher did not fall back to the page it carries.
        EXPECT_FALSE(log.HasMessage("Navigating to virtual host: launcher://app/index.html"));

        CloseFromThePage(host);
    }
    // Ends listen_after_bind on the serving thread; without it the join would wait forever.
    server.stop();
    serving.join();
}

}  // namespace
