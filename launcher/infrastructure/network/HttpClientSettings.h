#pragma once
// The settings of the mirror requests ("DownloadClient"): the installation's access key and
// extra CA file, and the time limits. Defaults are the launcher's own; tests shorten them.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "launcher/application/configuration/InstallationSettings.h"

namespace launcher::infrastructure::network {

struct HttpClientSettings {
    std::string AccessKey;  // the "AccessKey" header; left out when empty
    std::optional<std::filesystem::path> ExtraCaFile;
    std::chrono::milliseconds ConnectTimeout{10000};  // TCP and TLS
    std::chrono::milliseconds HeaderTimeout{30000};   // request sent until the headers arrive
    std::chrono::milliseconds StallTimeout{5000};     // body: no data for this long
    std::chrono::milliseconds TextTimeout{5000};      // a text download, whole exchange
    std::chrono::seconds IdleConnectionTimeout{300};  // a pooled connection idle this long closes
    std::chrono::seconds MaxConnectionLifetime{0};    // 0: none
    std::chrono::milliseconds PollInterval{50};       // how often deadlines are checked

    static HttpClientSettings FromInstallation(const application::configuration::InstallationSettings& installation);
    // ProjectConfig::Installation().
    static HttpClientSettings FromInstallation();
};

}  // namespace launcher::infrastructure::network
