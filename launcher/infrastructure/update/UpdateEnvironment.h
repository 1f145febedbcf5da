#pragma once
// What the update engine reads of its surroundings, for UpdateService's constructor. Empty
// members take the system's.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "launcher/application/configuration/ProgramSwitches.h"
#include "launcher/infrastructure/utils/DriveInfo.h"

namespace launcher::infrastructure::update {

struct UpdateEnvironment {
    // The time written into "extra_files.txt".
    std::function<std::chrono::system_clock::time_point()> Clock;
    // Processors for the verification (half of them, at least one); 0: those this process
    // may run on.
    int ProcessorCount = 0;
    // Free space and mount point of the game folder's file system.
    std::function<utils::DriveInfo(const std::filesystem::path&)> Drive;
    // The user's culture name ("ru-RU"); by default platform::UserLocale::FormattingCultureName.
    std::function<std::string()> CultureName;
    // The "--patch-version" overrides; by default those of ProgramSwitches::Current().
    std::function<std::optional<application::configuration::PatchVersionOverrideMap>()> PatchVersionOverrides;
};

}  // namespace launcher::infrastructure::update
