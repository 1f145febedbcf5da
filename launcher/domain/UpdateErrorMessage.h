#pragma once
#include <optional>
#include <string>

#include "launcher/domain/WebMessageType.h"

namespace launcher::domain {

// A check, status query, full check or update request failed outside the engine. Host-to-page
// message (see WebMessageBase.h): own members, then Type, written last.
struct UpdateErrorMessage {
    static constexpr WebMessageType Kind = WebMessageType::UpdateError;

    std::optional<std::string> Error{};           // "error": the failure's message text
    WebMessageType Type = Kind;                   // "type"
};

}  // namespace launcher::domain
