#pragma once
#include <optional>
#include <string>

#include "launcher/domain/GameSettingsData.h"

namespace launcher::domain {

// The "update-game-settings" request, read a second time from the same text. Both members must
// be present when read (null counts as present); the host never writes it.
struct UpdateGameSettingsMessage {
    std::optional<std::string> Type{};             // "type": not looked at
    std::optional<GameSettingsData> Settings{};    // "settings": null is refused by the handler
};

}  // namespace launcher::domain
