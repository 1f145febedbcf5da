#pragma once

#include "launcher/domain/WebMessageType.h"

namespace launcher::domain {

// The game's ten flags, answering "get-game-settings". Host-to-page message (see WebMessageBase.h):
// own members, then Type, written last.
struct GameSettingsMessage {
    static constexpr WebMessageType Kind = WebMessageType::GameSettings;

    bool ShowFps = false;                         // "showFps"
    bool ExtendZoom = false;                      // "extendZoom"
    bool ShowArmorEnchant = false;                // "showArmorEnchant"
    bool ShowWeaponEffects = false;               // "showWeaponEffects"
    bool ShowWeaponEnchant = false;               // "showWeaponEnchant"
    bool ShowSoulshot = false;                    // "showSoulshot"
    bool ShowVideos = false;                      // "showVideos"
    bool UseYebis = false;                        // "useYebis"
    bool ShowNickInTitle = false;                 // "showNickInTitle"
    bool NoTaskbarGroup = false;                  // "noTaskbarGroup"
    WebMessageType Type = Kind;                   // "type"
};

}  // namespace launcher::domain
