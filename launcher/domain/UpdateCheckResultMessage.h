#pragma once
#include <optional>

#include "launcher/domain/UpdateCheckResultData.h"
#include "launcher/domain/WebMessageType.h"

namespace launcher::domain {

// Answer to "check-updates". Host-to-page message (see WebMessageBase.h): own members, then Type,
// written last.
struct UpdateCheckResultMessage {
    static constexpr WebMessageType Kind = WebMessageType::UpdateCheckResult;

    std::optional<UpdateCheckResultData> Data{};  // "data"
    WebMessageType Type = Kind;                   // "type"
};

}  // namespace launcher::domain
