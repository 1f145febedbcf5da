#pragma once
#include <optional>

#include "launcher/domain/FullCheckCompletedData.h"
#include "launcher/domain/WebMessageType.h"

namespace launcher::domain {

// A full check asked for by the page ended. Host-to-page message (see WebMessageBase.h): own
// members, then Type, written last.
struct FullCheckCompletedMessage {
    static constexpr WebMessageType Kind = WebMessageType::FullCheckCompleted;

    std::optional<FullCheckCompletedData> Data{};  // "data"
    WebMessageType Type = Kind;                   // "type"
};

}  // namespace launcher::domain
