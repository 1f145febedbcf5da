#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "launcher/domain/WebMessageType.h"

namespace launcher::domain {

// The engine cannot get the options file or patch list, or has used up every mirror. Host-to-page
// message (see WebMessageBase.h): own members, then Type, written last.
struct NoMirrorsAvailableMessage {
    static constexpr WebMessageType Kind = WebMessageType::NoMirrorsAvailable;

    std::string Message{};                        // "message"
    std::string ErrorType{};                      // "errorType": the NoMirrorsErrorType member's name
    std::optional<int32_t> Version{};             // "version"
    WebMessageType Type = Kind;                   // "type"
};

}  // namespace launcher::domain
