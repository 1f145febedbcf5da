#pragma once
// The page's requests by name: the table the main window fills with one route per request
// (Add), and the reading and dispatch of every message a trusted page posts (Dispatch, on the
// window thread, one message at a time, in the order posted).
//
// A route writes its log line first, then runs its window-thread part at once, then hands its
// pool part to a worker that nobody waits for:
//   requests.Add("drag-window", {.OnWindowThread = [this](const auto&) { DragWindow(); }});
//   requests.Add("get-local-accounts", {.Log = WebRequestDispatcher::LogLine(logger, "Getting local accounts"),
//                                       .OnPool = [this](const auto&) { HandleGetLocalAccountsAsync(); }});
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "launcher/domain/WebMessage.h"
#include "launcher/infrastructure/logging/Logger.h"

namespace launcher::ui {

class WebRequestDispatcher {
public:
    // One request as its handlers get it.
    struct Request {
        // One of the 37 request names, lower case.
        std::string Name;
        domain::WebMessage Message;
        // The text as the page posted it (a string, or the JSON form of a posted value).
        std::string Text;
    };
    using Handler = std::function<void(const Request&)>;

    struct Route {
        // The request's log line, written first (window thread). Empty: none.
        Handler Log{};
        // Runs at once on the window thread; a failure is logged with the masked request.
        Handler OnWindowThread{};
        // Then runs on a worker; its failures go to the worker's own failure handler.
        Handler OnPool{};
    };

    // runOnPool: starts work on a worker thread and returns at once.
    WebRequestDispatcher(infrastructure::logging::Logger logger, std::function<void(std::function<void()>)> runOnPool);

    // name: one of the 37 request names (lower case), routed once. Raises ArgumentError otherwise.
    void Add(std::string_view name, Route route);
    bool Has(std::string_view name) const;

    // Reads a trusted page's message and runs its route. Never throws.
    void Dispatch(std::string_view text) noexcept;

    // A route's Log that writes one fixed information line.
    static Handler LogLine(infrastructure::logging::Logger logger, std::string messageTemplate);

    // What the log says of an unreadable request: the failure's kind and position only
    // ("The request could not be read: syntax error at byte 12"), never a piece of the text.
    static std::string DescribeReadFailure(std::string_view readerError);

private:
    infrastructure::logging::Logger _logger;
    std::function<void(std::function<void()>)> _runOnPool;
    std::map<std::string, Route, std::less<>> _routes;
};

}  // namespace launcher::ui
