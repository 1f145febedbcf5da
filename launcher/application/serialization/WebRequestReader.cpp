/*
 * Turns the text of one page request into a WebRequest whose Result tells the caller what to do
 * with it. Read parses the text once, drops console messages, binds the parsed value to a
 * WebMessage and then looks up the request name. A JsonReadError from parsing or binding ends as
 * Unreadable, which carries a masked copy of the text.
 */
#include "launcher/application/serialization/WebRequestReader.h"

#include "launcher/application/serialization/JsonReadError.h"
#include "launcher/application/serialization/JsonReader.h"
#include "launcher/application/serialization/LauncherJsonContext.h"
#include "launcher/application/serialization/RequestLogMasker.h"
#include "launcher/domain/WebRequestNames.h"

namespace launcher::application::serialization {
namespace {

WebRequest Unreadable(std::string_view text, std::string error) {
    WebRequest request;
    request.Result = WebRequest::Outcome::Unreadable;
    request.Error = std::move(error);
    request.MaskedText = RequestLogMasker::MaskForLog(text);
    return request;
}

}  // namespace

WebRequest WebRequestReader::Read(std::string_view text) {
    try {
        const JsonValue document = JsonReader::Parse(text);
        if (document.GetKind() == JsonValue::Kind::Object) {
            const JsonValue* type = document.Find("type");
            // Tested before the binding to WebMessage, so a console message is dropped whatever
            // its other members hold. The match is exact: "Console" or a "type" that is no string
            // goes on as a normal request.
            if (type && type->GetKind() == JsonValue::Kind::String && type->AsString() == "console") {
                WebRequest ignored;
                ignored.Result = WebRequest::Outcome::Ignored;
                return ignored;
            }
        }
        std::optional<domain::WebMessage> message =
            LauncherJsonContext::Default.FromValue<domain::WebMessage>(document);
        if (!message) return Unreadable(text, "The request is the JSON literal null.");

        WebRequest request;
        // RawName must be taken before the next line moves the message out.
        request.RawName = message->RawRequestName();
        request.Message = std::move(*message);
        if (std::optional<std::string> name = domain::WebRequestNames::Match(request.RawName)) {
            request.Result = WebRequest::Outcome::Handle;
            request.Name = std::move(*name);
        } else {
            request.Result = WebRequest::Outcome::UnknownName;
        }
        return request;
    } catch (const JsonReadError& error) {
        return Unreadable(text, error.what());
    }
}

// Parses the text afresh, so the caller has to keep it: the result of Read does not carry the
// original.
std::optional<domain::UpdateGameSettingsMessage> WebRequestReader::ReadUpdateGameSettings(std::string_view text) {
    return LauncherJsonContext::Default.Deserialize<domain::UpdateGameSettingsMessage>(text);
}

}  // namespace launcher::application::serialization
