#pragma once
// The command-line switches of the process: written by start-up once the command line is
// parsed, before any other thread exists, and only read afterwards.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/core/CaseFolding.h"

namespace launcher::application::configuration {

// Patch list address (compared ignoring case) to the version to assume for it.
using PatchVersionOverrideMap =
    std::unordered_map<std::string, int32_t, core::CaseFolding::IgnoreCaseHash,
                       core::CaseFolding::IgnoreCaseEqual>;

struct ProgramSwitches {
    std::vector<std::string> CommandLineArgs;  // the process's arguments unchanged
    bool IsOfflineMode = false;                // "--offline-mode"
    bool IsDebugMode = false;                  // "--debug"
    bool IsPublishMode = false;                // "--publish"
    bool IsFromUpdate = false;                 // "--from-update"
    bool SkipSelfUpdate = false;               // "--skip-self-update"
    bool SkipGameUpdate = false;               // "--skip-update"
    bool NoDownloadCache = false;              // "--no-download-cache"
    std::optional<std::string> LoginIp;        // "--login-ip"
    bool IsDevToolsEnabled = false;            // "--dev-tools"
    bool IsSpeedTestMode = false;              // "--speed-test"
    std::optional<PatchVersionOverrideMap> PatchVersionOverrides;  // "--patch-version"

    // The switches in force: the defaults above until start-up sets them.
    static std::shared_ptr<const ProgramSwitches> Current();
    // Start-up only: replaces the switches in force.
    static void Set(ProgramSwitches switches);
};

}  // namespace launcher::application::configuration
