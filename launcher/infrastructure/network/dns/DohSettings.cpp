/*
 * Builds the resolver settings by starting from the struct's defaults and replacing an address
 * only where the installation has a non-empty one.
 */
#include "launcher/infrastructure/network/dns/DohSettings.h"

#include "launcher/application/configuration/ProjectConfig.h"

namespace launcher::infrastructure::network::dns {

DohSettings DohSettings::FromInstallation(const application::configuration::InstallationSettings& installation) {
    DohSettings settings;
    if (!installation.GoogleDnsUrl().empty()) settings.GoogleUrl = installation.GoogleDnsUrl();
    if (!installation.CloudflareDnsUrl().empty()) settings.CloudflareUrl = installation.CloudflareDnsUrl();
    if (!installation.Quad9DnsUrl().empty()) settings.Quad9Url = installation.Quad9DnsUrl();
    if (!installation.AdGuardDnsUrl().empty()) settings.AdGuardUrl = installation.AdGuardDnsUrl();
    // Taken over even when unset, unlike the addresses; the time-out and redirect limit keep their
    // defaults.
    settings.ExtraCaFile = installation.ExtraCaFile();
    return settings;
}

DohSettings DohSettings::FromInstallation() {
    return FromInstallation(*application::configuration::ProjectConfig::Installation());
}

}  // namespace launcher::infrastructure::network::dns
