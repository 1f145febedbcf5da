#pragma once
#include <optional>

#include "launcher/domain/UpdateCompletedData.h"
#include "launcher/domain/WebMessageType.h"

namespace launcher::domain {

// An update run ended. Host-to-page message (see WebMessageBase.h): own members, then Type, written
// last.
struct UpdateCompletedMessage {
    static constexpr WebMessageType Kind = WebMessageType::UpdateCompleted;

    std::optional<UpdateCompletedData> Data{};    // "data"
    WebMessageType Type = Kind;                   // "type"
};

}  // namespace launcher::domain
