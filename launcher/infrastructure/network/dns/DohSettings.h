#pragma once
// Where the resolver clients send their questions and whom they trust. The base addresses are
// the operators' published DNS-over-HTTPS endpoints unless the installation names others;
// nothing else (the page, the command line, a downloaded file) can change them.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/application/configuration/InstallationSettings.h"

namespace launcher::infrastructure::network::dns {

struct DohSettings {
    static constexpr std::string_view DefaultGoogleUrl = "https://dns.google";
    static constexpr std::string_view DefaultCloudflareUrl = "https://cloudflare-dns.com";
    static constexpr std::string_view DefaultQuad9Url = "https://dns.quad9.net";
    static constexpr std::string_view DefaultAdGuardUrl = "https://dns.adguard-dns.com";

    std::string GoogleUrl{DefaultGoogleUrl};
    std::string CloudflareUrl{DefaultCloudflareUrl};
    std::string Quad9Url{DefaultQuad9Url};
    std::string AdGuardUrl{DefaultAdGuardUrl};
    std::optional<std::filesystem::path> ExtraCaFile;
    std::chrono::milliseconds Timeout{10000};  // per request: connect, redirects and body
    int MaxRedirects = 5;

    // The installation's addresses where set, the published ones elsewhere.
    static DohSettings FromInstallation(const application::configuration::InstallationSettings& installation);
    // ProjectConfig::Installation().
    static DohSettings FromInstallation();
};

}  // namespace launcher::infrastructure::network::dns
