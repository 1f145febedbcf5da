#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "launcher/domain/UpdateGameSettingsMessage.h"
#include "launcher/domain/WebMessage.h"

namespace launcher::application::serialization {

// What became of one page request's text.
struct WebRequest {
    enum class Outcome {
        Handle,       // Name is one of the 37 request names (lower case); hand Message to its handler
        Ignored,      // top-level "type" is exactly "console": drop without a log
        UnknownName,  // warn "Unknown action: {Action}" with RawName (absent when none was given)
        Unreadable,   // log "Error handling web message: {Json}" with MaskedText and Error
    };

    Outcome Result = Outcome::Unreadable;
    std::string Name;
    std::optional<std::string> RawName;
    domain::WebMessage Message;
    std::string Error;
    std::string MaskedText;
};

// Takes a page request: the console filter, the reading as WebMessage and the request-name rule
// ("action" when present, else "type"; lower case; one of the 37 names).
class WebRequestReader {
public:
    static WebRequest Read(std::string_view text);

    // The second reading of "update-game-settings"; nullopt for the literal null. Raises
    // JsonReadError when the text does not fit (a missing "type" or "settings" among them).
    static std::optional<domain::UpdateGameSettingsMessage> ReadUpdateGameSettings(std::string_view text);
};

}  // namespace launcher::application::serialization
