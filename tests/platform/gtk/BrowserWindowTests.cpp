/*
 * Exercises the browser control and its window through BrowserTestHost: page loading, messages in
 * both directions, origin checks, revealing, crash recovery, painting and failed navigations. Most
 * tests load the carried page, note the current size of Accepted or Completed, trigger something,
 * and run the main loop until a new entry appears after that point. Checks that something does not
 * happen instead run the loop for a short fixed time and then look at the records. Without a
 * display the tests are skipped. Scripts are evaluated to JSON, so an expected string includes its
 * quotes.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "launcher/platform/WebOrigin.h"
#include "launcher/platform/gtk/EnginePainting.h"
#include "platform/gtk/BrowserTestHost.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#undef Status

namespace {

// The rectangles of the window's input shape: where the pointer reaches it.
int InputRectangles(GtkWidget* window) {
    // The window must be realized, otherwise it has no GdkWindow to ask about; the caller asserts
    // that first.
    GdkWindow* native = gtk_widget_get_window(window);
    int count = 0;
    int ordering = 0;
    // A window without an input shape of its own reports one rectangle covering it, while an
    // emptied shape reports none. So 0 means that the pointer passes through, and 1 or more that
    // the window can be clicked.
    XRectangle* rectangles = XShapeGetRectangles(GDK_DISPLAY_XDISPLAY(gdk_window_get_display(native)),
                                                 gdk_x11_window_get_xid(native), ShapeInput, &count, &ordering);
    // The list belongs to the caller and can be null when there are no rectangles.
    if (rectangles) XFree(rectangles);
    return count;
}

using launcher::platform::WebErrorStatus;
using launcher::platform::WebProcessTermination;
using launcher::tests::BrowserTestHost;

// Gives each test its own host, and so its own window, data folder and empty records. When SetUp
// skips, host stays null and the test body does not run.
class BrowserWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        if (!BrowserTestHost::DisplayAvailable(&reason)) GTEST_SKIP() << reason;
        host = std::make_unique<BrowserTestHost>();
    }

    // The carried page loaded and announced itself.
    void LoadCarriedPage() {
        host->LoadCarriedPage();
        // Searches Accepted from the start, so it suits the first load in a test. A later load has
        // to wait with an index, or the earlier "frontend-ready" would satisfy it at once.
        ASSERT_TRUE(host->WaitForMessage("frontend-ready")) << "the carried page never reported ready";
    }

    // Looks through both lists, so a false result means the text never reached the host at all,
    // not merely that it was refused.
    bool AnyMessageContains(const std::string& needle) const {
        for (const auto* list : {&host->Accepted, &host->Refused})
            for (const auto& message : *list)
                if (message.Text.find(needle) != std::string::npos) return true;
        return false;
    }

    std::unique_ptr<BrowserTestHost> host;
};

TEST_F(BrowserWindowTest, CarriedPageLoadsFromTheSchemeWithItsGlobalsAndTalksBothWays) {
    LoadCarriedPage();
    // The first accepted message is taken whatever its text, since its source is what matters
    // here.
    const auto& ready = host->Accepted.front();
    EXPECT_EQ(ready.Source, "launcher://app/index.html");
    // The array comes back as one JSON text, so the three values are compared together. The
    // version is the one the host's constructor injects at document creation.
    EXPECT_EQ(host->Evaluate("[window.__OFFLINE_MODE__, window.__LAUNCHER_VERSION__, location.protocol]").value_or(""),
              R"([1,"1.0.0.0","launcher:"])");
    ASSERT_FALSE(host->Completed.empty());
    EXPECT_TRUE(host->Completed.back().IsSuccess);
    EXPECT_EQ(host->Completed.back().HttpStatusCode, 200);
    // Module scripts ran (the page reported ready) and the translations came through fetch.
    EXPECT_TRUE(host->WaitForMessage("get-download-speed-limit"));

    ASSERT_TRUE(host->Post(R"({"speedLimit": "Low", "type": "download-speed-limit"})"));
    // Posting returns before the page has handled the message, so the field is polled. The value
    // is the JSON string "Low" with its quotes.
    EXPECT_TRUE(host->RunUntil([&] {
        return host->Evaluate("document.querySelector('#speed-limit').value").value_or("") == "\"Low\"";
    }));
}

// Does not use the fixture, whose host reveals the window at once; it therefore repeats the
// display check.
TEST(BrowserWindowRevealTest, TheCarriedPageRunsWhileTheWindowIsStillInvisible) {
    std::string reason;
    if (!BrowserTestHost::DisplayAvailable(&reason)) GTEST_SKIP() << reason;
    BrowserTestHost host(false);
    GtkWidget* window = GTK_WIDGET(host.Window().NativeWindow());
    host.LoadCarriedPage();
    ASSERT_TRUE(host.WaitForMessage("frontend-ready"));
    EXPECT_FALSE(host.Window().IsRevealed());
    // Either state counts as invisible: not mapped at all, or mapped with zero opacity.
    EXPECT_TRUE(!gtk_widget_get_mapped(window) || gtk_widget_get_opacity(window) == 0.0);
    EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(GTK_WINDOW(window)));
    EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(window)));
    // A transparent window still takes the clicks on its area and the keyboard (with a
    // compositor it is mapped): neither until it is revealed.
    ASSERT_TRUE(gtk_widget_get_realized(window));
    EXPECT_EQ(InputRectangles(window), 0);
    EXPECT_FALSE(gtk_window_get_accept_focus(GTK_WINDOW(window)));

    EXPECT_TRUE(host.Window().Reveal());
    // Revealing happens once: the second call reports that there was nothing left to do.
    EXPECT_FALSE(host.Window().Reveal());
    // Mapping can complete through events, so the loop runs before the visible state is checked.
    ASSERT_TRUE(host.RunUntil([&] { return gtk_widget_get_mapped(window) != FALSE; }));
    EXPECT_EQ(gtk_widget_get_opacity(window), 1.0);
    EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(GTK_WINDOW(window)));
    EXPECT_GE(InputRectangles(window), 1);
    EXPECT_TRUE(gtk_window_get_accept_focus(GTK_WINDOW(window)));
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window), &width, &height);
    // The host passes no size in its window options, so these numbers pin the default.
    EXPECT_EQ(width, 1450);
    EXPECT_EQ(height, 815);
}

TEST_F(BrowserWindowTest, StringsAndObjectsPostedByThePageArriveAsTheirText) {
    LoadCarriedPage();
    // The closing 0 gives the script a plain number as its value. The string is posted first, so
    // once "as-object" has arrived both messages should be there.
    host->Evaluate(R"(chrome.webview.postMessage('{"type":"as-string"}'); chrome.webview.postMessage({type: 'as-object', n: 1}); 0)");
    ASSERT_TRUE(host->WaitForMessage("as-object"));
    // The page sends messages of its own, such as "get-download-speed-limit", so the two posted
    // here are picked out by their common "as-".
    std::vector<launcher::platform::WebMessageReceivedEventArgs> ours;
    for (const auto& message : host->Accepted)
        if (message.Text.find("as-") != std::string::npos) ours.push_back(message);
    ASSERT_EQ(ours.size(), 2u);
    EXPECT_TRUE(ours[0].IsString);
    EXPECT_EQ(ours[0].Text, R"({"type":"as-string"})");
    EXPECT_FALSE(ours[1].IsString);
    // The object arrives as compact JSON: {type: 'as-object', n: 1} gains quoted keys and loses
    // its spaces, while the string above arrives unchanged and without extra quotes.
    EXPECT_EQ(ours[1].Text, R"({"type":"as-object","n":1})");
}

TEST_F(BrowserWindowTest, AFrameOfAnotherOriginCannotDeliverAMessage) {
    // The frame tries five routes to the host: its own shim, the top window's shim, an event on
    // either document, and the raw message handler. Each attempt notes "ok" or the exception's
    // name, so one that throws does not stop the rest. The report leaves through
    // window.top.postMessage, which browsers allow across origins.
    host->ExtraPages["launcher://other/frame.html"] = R"(<!doctype html><html><head></head><body><script>
      const tried = [];
      const attempt = (name, f) => { try { f(); tried.push(name + ':ok'); } catch (e) { tried.push(name + ':' + e.name); } };
      attempt('own-shim', () => window.chrome.webview.postMessage('from-frame-own-shim'));
      attempt('top-shim', () => window.top.chrome.webview.postMessage('from-frame-top-shim'));
      attempt('top-event', () => window.top.document.dispatchEvent(new CustomEvent('launcher:to-host', {detail: 'sfrom-frame-top-event'})));
      attempt('own-event', () => document.dispatchEvent(new CustomEvent('launcher:to-host', {detail: 'sfrom-frame-own-event'})));
      attempt('handler', () => window.webkit.messageHandlers.launcherHost.postMessage({source: 'launcher://app/index.html', kind: 's', text: 'from-frame-handler'}));
      window.top.postMessage('frame-done ' + tried.join(' '), '*');
    </script></body></html>)";
    LoadCarriedPage();
    const size_t before = host->Accepted.size();
    // The top page relays the frame's report as a message of its own, which is why it is accepted
    // although the frame's direct attempts must not be.
    host->Evaluate(R"(
      window.addEventListener('message', (e) => {
        if (typeof e.data === 'string' && e.data.startsWith('frame-done')) chrome.webview.postMessage(e.data);
      });
      const frame = document.createElement('iframe');
      frame.src = 'launcher://other/frame.html';
      document.body.appendChild(frame);
      0)");
    ASSERT_TRUE(host->WaitForMessage("frame-done", before)) << "the frame never ran";
    const std::string report = host->Accepted.back().Text;
    // The frame is of another origin: the top document is out of its reach.
    EXPECT_NE(report.find("top-shim:SecurityError"), std::string::npos) << report;
    EXPECT_NE(report.find("top-event:SecurityError"), std::string::npos) << report;
    // A message that should not come cannot be waited for, so the loop gets 300 ms in which a late
    // one would show up.
    host->RunFor(std::chrono::milliseconds(300));
    // The report carries attempt names such as "own-shim:ok" and none of the "from-frame"
    // payloads, so it cannot match here itself.
    EXPECT_FALSE(AnyMessageContains("from-frame")) << report;
    // Nothing was refused either: the attempts end before the host's decision on origins, which
    // would have recorded them.
    EXPECT_TRUE(host->Refused.empty());
}

TEST_F(BrowserWindowTest, AnUntrustedTopLevelPageIsRefusedAndGetsNoHostMessage) {
    host->ExtraPages["launcher://other/page.html"] = R"(<!doctype html><html><head></head><body><script>
      window.got = [];
      chrome.webview.addEventListener('message', (e) => window.got.push(e.data));
      // A forged address cannot help: the relay sends the document's own.
      document.dispatchEvent(new CustomEvent('launcher:to-host', {detail: 'sfrom-untrusted-forged'}));
      chrome.webview.postMessage({type: 'from-untrusted'});
    </script></body></html>)";
    LoadCarriedPage();
    host->Browser().Navigate("launcher://other/page.html");
    // Two messages are expected, the forged event and the regular post, and both must carry the
    // page's real address.
    ASSERT_TRUE(host->RunUntil([&] { return host->Refused.size() >= 2; }));
    for (const auto& refused : host->Refused) EXPECT_EQ(refused.Source, "launcher://other/page.html");
    EXPECT_FALSE(host->WaitForMessage("from-untrusted", 0, std::chrono::milliseconds(100)));

    // The host does not post to it, and a message meant for the carried page is dropped by the
    // page side even when sent.
    EXPECT_FALSE(host->Post(R"({"type":"local-accounts","accounts":[]})"));
    // Sent through the control itself, bypassing the check in Post, to test the target origin.
    // Only the second message names the origin of the page shown.
    host->Browser().PostWebMessageAsJson(R"({"type":"meant-for-app"})", "launcher://app");
    host->Browser().PostWebMessageAsJson(R"({"type":"meant-for-other"})", "launcher://other");
    ASSERT_TRUE(host->RunUntil([&] { return host->Evaluate("window.got.length").value_or("") == "1"; }));
    EXPECT_EQ(host->Evaluate("window.got[0].type").value_or(""), "\"meant-for-other\"");
}

TEST_F(BrowserWindowTest, ACrashedWebProcessIsReportedAndThePageComesBack) {
    LoadCarriedPage();
    const auto processes = BrowserTestHost::WebProcesses();
    ASSERT_FALSE(processes.empty());
    // Noted before the kill, so that the "frontend-ready" of the first load cannot pass for that
    // of the reloaded page.
    const size_t before = host->Accepted.size();
    // SIGKILL cannot be caught, so the process gets no chance to shut down in order. The reload
    // afterwards comes from the host's termination callback, as ReloadAfterTermination is true by
    // default.
    for (int pid : processes) kill(pid, SIGKILL);
    ASSERT_TRUE(host->RunUntil([&] { return !host->Terminations.empty(); }));
    EXPECT_EQ(host->Terminations.front(), WebProcessTermination::Crashed);
    EXPECT_TRUE(host->WaitForMessage("frontend-ready", before)) << "the reloaded page never reported ready";
}

// A variable of another process's environment as it started; nullopt when it had none.
std::optional<std::string> StartVariable(int pid, const std::string& name) {
    // Linux shows the environment here as NAME=value entries separated by NUL bytes. A file that
    // cannot be opened reads as empty and gives nullopt.
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With "A=1\0B=2\0" the first entry ends at 3 and the next starts at 4; after the second, at
    // is 8, the size, and the loop ends. A last entry without a NUL is still examined before the
    // break.
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find('\0', at);
        const std::string entry = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Including the "=" keeps a name from matching a longer one: "A" does not find "AB=2". A
        // variable set to nothing gives an empty string, not nullopt.
        if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return std::nullopt;
}

TEST_F(BrowserWindowTest, ThePageProcessPaintsAsChosenAndKeepsWebGl) {
    using launcher::platform::gtk::EnginePainting;
    LoadCarriedPage();
    const char* chosen = std::getenv(EnginePainting::CpuRenderingVariable);
    // Checked in one direction: with software OpenGL only, the variable must be set, but it may
    // also be set on other systems.
    if (EnginePainting::SoftwareOpenGlOnly(EnginePainting::System::Current())) {
        EXPECT_NE(chosen, nullptr) << "software OpenGL only, yet the engine was left to paint through it";
    }
    const auto processes = BrowserTestHost::WebProcesses();
    ASSERT_FALSE(processes.empty());
    // Compares the page process with this one, including absence: if the variable is unset here,
    // it must be missing there too.
    for (int pid : processes)
        EXPECT_EQ(StartVariable(pid, EnginePainting::CpuRenderingVariable),
                  chosen ? std::optional<std::string>(chosen) : std::nullopt);
    // Painting on the CPU leaves compositing and WebGL on OpenGL.
    EXPECT_EQ(host->Evaluate("!!document.createElement('canvas').getContext('webgl')").value_or(""), "true");
}

TEST_F(BrowserWindowTest, FailedNavigationsEndWithAStatusName) {
    // A loopback port nobody listens on.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0, so the system picks a free one and getsockname reads it back. The
    // socket never listens, and closing it leaves the port refusing connections.
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    close(probe);

    const std::string refused = "http://127.0.0.1:" + std::to_string(port) + "/";
    size_t before = host->Completed.size();
    host->Browser().Navigate(refused);
    ASSERT_TRUE(host->WaitForNavigation(before));
    EXPECT_FALSE(host->Completed.back().IsSuccess);
    EXPECT_EQ(host->Completed.back().Status, WebErrorStatus::CannotConnect);
    EXPECT_EQ(host->Completed.back().Uri, refused);

    before = host->Completed.size();
    host->LoadCarriedPage();
    // Waits for this load to end, so that the next failure happens with a page already shown.
    ASSERT_TRUE(host->WaitForNavigation(before));
    // Failing away from a shown page: the failure names the address that failed, not the page
    // still shown (the window tells the carried page failing from a candidate failing by it).
    before = host->Completed.size();
    host->Browser().Navigate(refused + "page.html");
    ASSERT_TRUE(host->WaitForNavigation(before));
    EXPECT_FALSE(host->Completed.back().IsSuccess);
    EXPECT_EQ(host->Completed.back().Uri, refused + "page.html");
    // Source still gives the page on display, while the completed entry gives the address that
    // failed.
    EXPECT_EQ(host->Browser().Source(), launcher::ui::EmbeddedUiServer::IndexAddress());
    before = host->Completed.size();
    host->Browser().Navigate("launcher://app/missing.html");
    ASSERT_TRUE(host->WaitForNavigation(before));
    EXPECT_FALSE(host->Completed.back().IsSuccess);
    // The scheme did answer here, so the failure shows in the HTTP code, and the status has no
    // network error to name.
    EXPECT_EQ(host->Completed.back().HttpStatusCode, 404);
    EXPECT_EQ(host->Completed.back().Status, WebErrorStatus::Unknown);

    // A navigation replaced by the next one ends as aborted: the first goes to a loopback
    // server that takes the connection and never answers.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    // getsockname filled in the earlier port; resetting it to 0 asks for a new free one.
    address.sin_port = 0;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The system completes connections into the backlog by itself. As accept is never called, the
    // client connects and then waits for a reply.
    ASSERT_EQ(listen(silent, 4), 0);
    length = sizeof address;
    getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    before = host->Completed.size();
    host->Browser().Navigate("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/slow");
    // Gives the first navigation time to get under way, so that the second one replaces it instead
    // of merely preceding it.
    host->RunFor(std::chrono::milliseconds(200));
    host->Browser().Navigate(launcher::ui::EmbeddedUiServer::IndexAddress());
    ASSERT_TRUE(host->RunUntil([&] { return host->Completed.size() >= before + 1 && host->Completed.back().IsSuccess; }));
    bool aborted = false;
    // The aborted entry's place is not assumed, so every completion since the slow navigation is
    // searched.
    for (size_t i = before; i < host->Completed.size(); ++i)
        aborted = aborted || host->Completed[i].Status == WebErrorStatus::ConnectionAborted;
    EXPECT_TRUE(aborted);
    // Kept open until now, since closing it earlier would end the pending connection and turn the
    // abort into another failure.
    close(silent);

    // An address that cannot be used is reported by the return value, so no completion is awaited.
    EXPECT_FALSE(host->Browser().Navigate("not an address"));
}

TEST_F(BrowserWindowTest, NewWindowsAndFileAddressesAreRefused) {
    LoadCarriedPage();
    // A refused window.open returns null to the page, so the comparison runs in the script and
    // gives a boolean.
    EXPECT_EQ(host->Evaluate("window.open('launcher://app/index.html') === null").value_or(""), "true");
    const size_t before = host->Completed.size();
    host->Evaluate("location.href = 'file:///etc/hostname'; 0");
    // The refusal need not produce an event, so the loop runs for a fixed time before the page is
    // checked.
    host->RunFor(std::chrono::milliseconds(500));
    EXPECT_EQ(host->Browser().Source(), "launcher://app/index.html");
    // Not even a failed completion may name the file address.
    for (size_t i = before; i < host->Completed.size(); ++i) EXPECT_NE(host->Completed[i].Uri, "file:///etc/hostname");
}

}  // namespace
