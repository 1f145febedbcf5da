#pragma once
#include <optional>
#include <string>

#include "launcher/domain/WebMessageType.h"

namespace launcher::domain {

// Outcome of an account request, an import or export, or a game start. Host-to-page message (see
// WebMessageBase.h): own members, then Type, written last.
struct LocalAccountOperationResultMessage {
    static constexpr WebMessageType Kind = WebMessageType::LocalAccountOperationResult;

    bool Success = false;                         // "success"
    std::optional<std::string> Error{};           // "error": a fixed sentence or a game-start code
    std::optional<std::string> ErrorDetails{};    // "errorDetails": failed game starts only
    std::optional<std::string> AccountName{};     // "accountName"
    WebMessageType Type = Kind;                   // "type"
};

}  // namespace launcher::domain
