#pragma once
#include <vector>

#include "launcher/domain/ServerData.h"
#include "launcher/domain/WebMessageType.h"

namespace launcher::domain {

// The game servers of the current options file, in its order. Host-to-page message (see
// WebMessageBase.h): own members, then Type, written last.
struct ServerListMessage {
    static constexpr WebMessageType Kind = WebMessageType::ServerList;

    std::vector<ServerData> Servers{};            // "servers"
    WebMessageType Type = Kind;                   // "type"
};

}  // namespace launcher::domain
