#pragma once
#include <string>

#include "launcher/domain/WebMessageType.h"

namespace launcher::domain {

// The launcher runs from a folder where it must not install the game. Host-to-page message (see
// WebMessageBase.h): own members, then Type, written last.
struct InvalidLocationMessage {
    static constexpr WebMessageType Kind = WebMessageType::InvalidLauncherLocation;

    std::string CurrentPath{};                    // "currentPath": absolute, with a trailing separator
    WebMessageType Type = Kind;                   // "type"
};

}  // namespace launcher::domain
