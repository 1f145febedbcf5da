#pragma once

namespace launcher::infrastructure::persistence {

// The game client's display options as the launcher shows them; a new value holds the
// defaults the client assumes when its "settings.ini" lacks a key.
struct GameSettings {
    bool ShowFps = true;
    bool ExtendZoom = true;
    bool ShowArmorEnchant = true;
    bool ShowWeaponEffects = true;
    bool ShowWeaponEnchant = true;
    bool ShowSoulshot = true;
    bool ShowVideos = true;
    bool UseYebis = true;
    bool ShowNickInTitle = true;
    bool NoTaskbarGroup = false;

    bool operator==(const GameSettings&) const = default;
};

}  // namespace launcher::infrastructure::persistence
