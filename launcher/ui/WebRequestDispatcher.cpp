/*
 * Turns one text from the page into the steps of at most one route. Add fills the route table;
 * Dispatch reads the text, looks up its name, runs the route's log and window-thread steps in
 * place, and then hands the pool step to the given runner. Dispatch's own log lines carry page
 * text only masked, escaped or reduced to a description. Neither Add nor Dispatch locks the table,
 * so routes must be in place before requests can arrive on another thread.
 */
#include "launcher/ui/WebRequestDispatcher.h"

#include <algorithm>
#include <regex>

#include "launcher/application/serialization/JsonReadError.h"
#include "launcher/application/serialization/RequestLogMasker.h"
#include "launcher/application/serialization/WebRequestReader.h"
#include "launcher/core/Errors.h"
#include "launcher/domain/WebRequestNames.h"
#include "launcher/ui/RequestLogText.h"

namespace launcher::ui {

using application::serialization::RequestLogMasker;
using application::serialization::WebRequest;
using application::serialization::WebRequestReader;

namespace {

// Called inside the catch blocks of a noexcept method, where a second exception would end the
// process. If masking fails the result is empty, so the unmasked text is not logged in its place.
std::string MaskedForLog(std::string_view text) noexcept {
    try {
        return RequestLogMasker::MaskForLog(text);
    } catch (...) {
        return {};
    }
}

}  // namespace

std::string WebRequestDispatcher::DescribeReadFailure(std::string_view readerError) {
    // Static, so each pattern is compiled once, on first use. The path pattern admits just ASCII
    // letters, digits, underscores, dots and brackets after the dollar sign; a path with other
    // characters falls through to the later tests and is not quoted.
    static const std::regex syntaxAt(R"(^Invalid JSON at byte (\d+))");
    static const std::regex wrongType(R"(^The JSON value at '(\$[A-Za-z0-9_.\[\]]*)' could not be converted)");
    std::string kind = "unreadable";
    std::cmatch match;
    const char* begin = readerError.data();
    const char* end = begin + readerError.size();
    // The position test comes before the bare prefix test, which would match the same text and
    // lose the number: "Invalid JSON at byte 17" becomes "syntax error at byte 17".
    if (std::regex_search(begin, end, match, syntaxAt))
        kind = "syntax error at byte " + match[1].str();
    else if (readerError.starts_with("Invalid JSON"))
        kind = "syntax error";
    else if (std::regex_search(begin, end, match, wrongType))
        kind = "value of the wrong type at " + match[1].str();
    else if (readerError.find("maximum configured depth") != std::string_view::npos)
        kind = "nested too deeply";
    else if (readerError.find("literal null") != std::string_view::npos)
        kind = "null instead of an object";
    return "The request could not be read: " + kind;
}

WebRequestDispatcher::WebRequestDispatcher(infrastructure::logging::Logger logger,
                                           std::function<void(std::function<void()>)> runOnPool)
    : _logger(std::move(logger)), _runOnPool(std::move(runOnPool)) {}

// Both checks come before the insert, so a misspelt or repeated name throws during setup and
// leaves the table as it was.
void WebRequestDispatcher::Add(std::string_view name, Route route) {
    const auto& names = domain::WebRequestNames::All;
    if (std::find(names.begin(), names.end(), name) == names.end())
        throw core::ArgumentError("name", "Not a request name: " + std::string(name));
    if (_routes.contains(name)) throw core::ArgumentError("name", "The request is routed already: " + std::string(name));
    _routes.emplace(std::string(name), std::move(route));
}

bool WebRequestDispatcher::Has(std::string_view name) const { return _routes.find(name) != _routes.end(); }

WebRequestDispatcher::Handler WebRequestDispatcher::LogLine(infrastructure::logging::Logger logger,
                                                            std::string messageTemplate) {
    // The logger and template move into the closure, so the handler can outlive this call. The
    // request is ignored, so the line holds no page text.
    return [logger = std::move(logger), messageTemplate = std::move(messageTemplate)](const Request&) {
        logger.Information(messageTemplate);
    };
}

void WebRequestDispatcher::Dispatch(std::string_view text) noexcept {
    try {
        WebRequest read = WebRequestReader::Read(text);
        switch (read.Result) {
        case WebRequest::Outcome::Ignored:
            return;
        case WebRequest::Outcome::Unreadable:
            // The reader's own text may quote the input; only the kind and position are logged.
            _logger.Error(application::serialization::JsonReadError(DescribeReadFailure(read.Error)),
                          "Error handling web message: {Json}", read.MaskedText);
            return;
        case WebRequest::Outcome::UnknownName:
            _logger.Warning("Unknown action: {Action}", RequestLogText::Escape(read.RawName));
            return;
        case WebRequest::Outcome::Handle:
            break;
        }
        const auto route = _routes.find(read.Name);
        if (route == _routes.end()) {
            // A request of the contract whose handler this build does not have.
            _logger.Warning("Unknown action: {Action}", RequestLogText::Escape(read.RawName));
            return;
        }
        // The pool step may run after Dispatch returns, when the view in text may no longer be
        // valid, so the request owns a copy and is shared with the queued lambda. Moving Name out
        // of read is why the route lookup comes first.
        auto request = std::make_shared<const Request>(Request{std::move(read.Name), std::move(read.Message),
                                                               std::string(text)});
        try {
            // Each step may be empty. If this one or the window step throws, the pool step is not
            // queued.
            if (route->second.Log) route->second.Log(*request);
            if (route->second.OnWindowThread) route->second.OnWindowThread(*request);
        } catch (const std::exception& ex) {
            _logger.Error(ex, "Error handling web message: {Json}", MaskedForLog(text));
            return;
        }
        // The handler is copied into the lambda, so queued work does not refer back to the route
        // table.
        if (route->second.OnPool)
            _runOnPool([handler = route->second.OnPool, request] { handler(*request); });
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error handling web message: {Json}", MaskedForLog(text));
    } catch (...) {
        _logger.Error("Error handling web message: {Json}", MaskedForLog(text));
    }
}

}  // namespace launcher::ui
