#pragma once
#include <optional>

#include "launcher/domain/UpdateStatusData.h"
#include "launcher/domain/WebMessageType.h"

namespace launcher::domain {

// Answer to "get-update-status"; also sent when the host starts its own check. Host-to-page message
// (see WebMessageBase.h): own members, then Type, written last.
struct UpdateStatusMessage {
    static constexpr WebMessageType Kind = WebMessageType::UpdateStatus;

    std::optional<UpdateStatusData> Data{};       // "data"
    WebMessageType Type = Kind;                   // "type"
};

}  // namespace launcher::domain
