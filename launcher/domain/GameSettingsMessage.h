#pragma once

#include "launcher/domain/GameSettingsData.h"
#include "launcher/domain/WebMessageType.h"

namespace launcher::domain {

// The game's ten flags, answering "get-game-settings". Host-to-page message (see WebMessageBase.h):
// the flags of GameSettingsData, then Type, written last. Built from the flags as
// GameSettingsMessage{data}.
struct GameSettingsMessage : GameSettingsData {
    static constexpr WebMessageType Kind = WebMessageType::GameSettings;

    WebMessageType Type = Kind;                   // "type"
};

}  // namespace launcher::domain
