#pragma once

#include "launcher/domain/WebMessageType.h"

namespace launcher::domain {

// A cancellation reached the start-update handler outside the engine's run. Host-to-page message
// (see WebMessageBase.h): own members, then Type, written last.
struct UpdateCancelledMessage {
    static constexpr WebMessageType Kind = WebMessageType::UpdateCancelled;
    WebMessageType Type = Kind;                   // "type"
};

}  // namespace launcher::domain
