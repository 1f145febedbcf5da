#pragma once
#include <cstdint>
#include <optional>

namespace launcher::domain {

// Whether a run is starting, and the installed and newest versions.
struct UpdateStatusData {
    bool IsRunning = false;                       // "isRunning"
    std::optional<int32_t> CurrentVersion{};      // "currentVersion"
    std::optional<int32_t> LatestVersion{};       // "latestVersion"
    std::optional<bool> IsUpdateAvailable{};      // "isUpdateAvailable"
};

}  // namespace launcher::domain
