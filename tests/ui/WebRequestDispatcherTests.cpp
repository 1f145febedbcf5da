/*
 * Sends request texts straight to a WebRequestDispatcher, with no window or browser involved. A
 * request is read, its route is looked up, and the route's log and window-thread parts run at
 * once, while its pool part is only handed to a queue that the test empties by hand. The handlers
 * write to a shared list of steps, which shows what ran and in which order. Failures are judged by
 * the captured log, which must name the problem without repeating passwords or PINs. The remaining
 * tests cover the rules for adding routes and the two text helpers that describe read failures and
 * escape log text.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/logging/LogLevel.h"
#include "launcher/ui/RequestLogText.h"
#include "launcher/ui/WebRequestDispatcher.h"
#include "support/CapturedLog.h"

namespace {

using launcher::infrastructure::logging::LogLevel;
using launcher::ui::WebRequestDispatcher;
using Request = WebRequestDispatcher::Request;

// Sets up one route that records all three of its parts and one whose window-thread part throws.
// The pool is a plain queue, so nothing runs in the background.
class WebRequestDispatcherTest : public testing::Test {
protected:
    WebRequestDispatcherTest() {
        // Each part records a different view of the request: the account name as parsed, the route
        // name as looked up, and the text as it was posted.
        requests.Add("get-local-account-for-edit",
                     {.Log = [this](const Request& r) { steps.push_back("log " + r.Message.AccountName.value_or("")); },
                      .OnWindowThread = [this](const Request& r) { steps.push_back("window " + r.Name); },
                      .OnPool = [this](const Request& r) { steps.push_back("pool " + r.Text); }});
        // The pool part exists only to show that it is not queued once the window-thread part has
        // thrown.
        requests.Add("edit-local-account", {.OnWindowThread = [](const Request&) {
                         throw launcher::core::InvalidOperationError("handler failed");
                     },
                                            .OnPool = [this](const Request&) { steps.push_back("pool edit"); }});
    }
    // Each item is taken off the queue before it runs, so work that queues further work is handled
    // too.
    void RunPool() {
        while (!pool.empty()) {
            auto work = std::move(pool.front());
            pool.pop_front();
            work();
        }
    }
    bool LogContains(const std::string& text) const {
        for (const auto& event : log.sink->Events())
            if (event.RenderMessage().find(text) != std::string::npos) return true;
        return false;
    }

    launcher::tests::CapturedLog log;
    std::deque<std::function<void()>> pool;
    std::vector<std::string> steps;
    // Declared after `log` because its initializer reads log.logger, and members are initialized
    // in the order of their declaration.
    WebRequestDispatcher requests{log.logger, [this](std::function<void()> work) { pool.push_back(std::move(work)); }};
};

TEST_F(WebRequestDispatcherTest, ARouteLogsThenRunsOnTheWindowThreadThenOnAWorker) {
    // The mixed case matters: the window part must see the name in lower case, while the pool part
    // gets this text unchanged.
    const std::string text = R"({"action":"Get-Local-Account-For-Edit","accountName":"alice"})";
    requests.Dispatch(text);
    EXPECT_EQ(steps, (std::vector<std::string>{"log alice", "window get-local-account-for-edit"}));
    ASSERT_EQ(pool.size(), 1u) << "the pool part is started, not waited for";
    RunPool();
    EXPECT_EQ(steps.back(), "pool " + text) << "handlers get the text as posted";
}

TEST_F(WebRequestDispatcherTest, FailuresAndUnknownNamesAreLoggedWithoutSecretsAndRunNothingFurther) {
    struct Case {
        const char* text;
        LogLevel level;
        const char* logged;
    };
    // The add-local-account request is logged as an error and not as unknown, although it has no
    // route here, so it fails before the lookup. In the fourth case the empty "action" takes
    // precedence over a valid "type", and nothing follows the colon.
    const Case cases[] = {
        {R"({"type":"edit-local-account","password":"hunter2","pin":"9876"})", LogLevel::Error,
         "Error handling web message: "},
        {R"({"type":"add-local-account","serverId":"5","password":"hunter2"})", LogLevel::Error,
         "Error handling web message: "},
        {R"({"action":"start_update"})", LogLevel::Warning, "Unknown action: start_update"},
        {R"({"action":"","type":"get-local-account-for-edit"})", LogLevel::Warning, "Unknown action: "},
        {R"({"action":"import-accounts"})", LogLevel::Warning, "Unknown action: import-accounts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts each case with an empty log, so that the count of exactly one entry belongs to
        // this request.
        log.sink->Clear();
        requests.Dispatch(c.text);
        EXPECT_TRUE(steps.empty());
        // For the throwing route this shows that its pool part was not even queued.
        EXPECT_TRUE(pool.empty());
        EXPECT_EQ(log.CountAt(c.level), 1u);
        EXPECT_TRUE(LogContains(c.logged));
        EXPECT_FALSE(LogContains("hunter2"));
        EXPECT_FALSE(LogContains("9876"));
    }
    log.sink->Clear();
    // Its "action" names an existing route, yet nothing runs: the console type is recognized
    // before any routing.
    requests.Dispatch(R"({"type":"console","action":"get-local-account-for-edit","message":"x"})");
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(log.sink->Events().empty()) << "the page's console output is dropped silently";
}

// The three rejected names differ in kind: one has capital letters, one is not a known request,
// and one was already added by the fixture.
TEST_F(WebRequestDispatcherTest, OnlyRequestNamesAreRoutedAndEachOnce) {
    EXPECT_THROW(requests.Add("Start-Update", {}), launcher::core::ArgumentError);
    EXPECT_THROW(requests.Add("restart", {}), launcher::core::ArgumentError);
    EXPECT_THROW(requests.Add("edit-local-account", {}), launcher::core::ArgumentError);
    // The rejected "Start-Update" must not have left a route behind under its lower-case name.
    EXPECT_FALSE(requests.Has("start-update"));
    requests.Add("start-update", {});
    EXPECT_TRUE(requests.Has("start-update"));
}

TEST(WebRequestDispatcher, ReadFailuresAreDescribedByKindAndPositionOnly) {
    // A reader's message may quote parts of the request, so only its kind and position are kept:
    // "at byte 12" survives, and the rest of that line is dropped. A path with a stray quote in
    // it, or a message of an unknown form, becomes just "unreadable".
    const std::pair<const char*, const char*> cases[] = {
        {"Invalid JSON at byte 12: [json.exception.parse_error.101] parse error at line 1, column 12: syntax error "
         "while parsing value - invalid literal",
         "syntax error at byte 12"},
        {"Invalid JSON.", "syntax error"},
        {"The JSON value at '$.files[2]' could not be converted to System.String.", "value of the wrong type at $.files[2]"},
        {"The JSON value at '$.x' pass'word' could not be converted", "unreadable"},
        {"The maximum configured depth of 64 has been exceeded.", "nested too deeply"},
        {"The request is the JSON literal null.", "null instead of an object"},
        {"something new that quotes 'hunter2'", "unreadable"},
    };
    for (const auto& [readerError, kind] : cases)
        EXPECT_EQ(WebRequestDispatcher::DescribeReadFailure(readerError), std::string("The request could not be read: ") + kind)
            << readerError;
}

TEST(RequestLogText, EscapesWhatCouldBreakALogLineAndKeepsLetters) {
    using launcher::ui::RequestLogText;
    const std::pair<std::string, std::string> cases[] = {
        {"alice", "alice"},
        {"Алиса", "Алиса"},
        {"a\\nb", "a\\\\nb"},
        {"a\nb\r\tc", "a\\nb\\r\\tc"},
        {std::string("a\0b", 3), "a\\u0000b"},
        {"\x1b[31mred", "\\u001b[31mred"},
        {"del\x7f", "del\\u007f"},
        {"next\xc2\x85line", "next\\u0085line"},
        {"sep\xe2\x80\xa8", "sep\\u2028"},
        {"bad\xff\xfe", "bad\\xff\\xfe"},
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(RequestLogText::Escape(text), escaped) << escaped;
    // A missing value stays missing, so it can still be told apart from an empty text.
    EXPECT_EQ(RequestLogText::Escape(std::optional<std::string>()), std::nullopt);
}

}  // namespace
