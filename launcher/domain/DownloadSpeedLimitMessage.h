#pragma once
#include <string>

#include "launcher/domain/WebMessageType.h"

namespace launcher::domain {

// The stored download speed step, answering "get-download-speed-limit". Host-to-page message (see
// WebMessageBase.h): own members, then Type, written last.
struct DownloadSpeedLimitMessage {
    static constexpr WebMessageType Kind = WebMessageType::DownloadSpeedLimit;

    std::string SpeedLimit{};                     // "speedLimit": "Full", "Medium", "Low" or whatever is stored
    WebMessageType Type = Kind;                   // "type"
};

}  // namespace launcher::domain
