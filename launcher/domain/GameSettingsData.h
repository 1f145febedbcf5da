#pragma once

namespace launcher::domain {

// The ten game flags inside an "update-game-settings" request; an absent flag reads as false.
struct GameSettingsData {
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
};

}  // namespace launcher::domain
