#include "launcher/ui/WebRequestDispatcher.h"

#include <algorithm>

#include "launcher/application/serialization/JsonReadError.h"
#include "launcher/application/serialization/RequestLogMasker.h"
#include "launcher/application/serialization/WebRequestReader.h"
#include "launcher/core/Errors.h"
#include "launcher/domain/WebRequestNames.h"

namespace launcher::ui {

using application::serialization::RequestLogMasker;
using application::serialization::WebRequest;
using application::serialization::WebRequestReader;

namespace {

std::string MaskedForLog(std::string_view text) noexcept {
    try {
        return RequestLogMasker::MaskForLog(text);
    } catch (...) {
        return {};
    }
}

}  // namespace

WebRequestDispatcher::WebRequestDispatcher(infrastructure::logging::Logger logger,
                                           std::function<void(std::function<void()>)> runOnPool)
    : _logger(std::move(logger)), _runOnPool(std::move(runOnPool)) {}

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
            _logger.Error(application::serialization::JsonReadError(read.Error), "Error handling web message: {Json}",
                          read.MaskedText);
            return;
        case WebRequest::Outcome::UnknownName:
            _logger.Warning("Unknown action: {Action}", read.RawName);
            return;
        case WebRequest::Outcome::Handle:
            break;
        }
        const auto route = _routes.find(read.Name);
        if (route == _routes.end()) {
            // A request of the contract whose handler this build does not have.
            _logger.Warning("Unknown action: {Action}", read.RawName);
            return;
        }
        auto request = std::make_shared<const Request>(Request{std::move(read.Name), std::move(read.Message),
                                                               std::string(text)});
        try {
            if (route->second.Log) route->second.Log(*request);
            if (route->second.OnWindowThread) route->second.OnWindowThread(*request);
        } catch (const std::exception& ex) {
            _logger.Error(ex, "Error handling web message: {Json}", MaskedForLog(text));
            return;
        }
        if (route->second.OnPool)
            _runOnPool([handler = route->second.OnPool, request] { handler(*request); });
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error handling web message: {Json}", MaskedForLog(text));
    } catch (...) {
        _logger.Error("Error handling web message: {Json}", MaskedForLog(text));
    }
}

}  // namespace launcher::ui
