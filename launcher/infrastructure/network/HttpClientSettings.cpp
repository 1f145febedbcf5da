/*
 * Copies the access key and the extra CA file from the installation settings and leaves the time
 * limits at their defaults. The overload without arguments takes the installation from
 * ProjectConfig and forwards to the other.
 */
#include "launcher/infrastructure/network/HttpClientSettings.h"

#include "launcher/application/configuration/ProjectConfig.h"

namespace launcher::infrastructure::network {

HttpClientSettings HttpClientSettings::FromInstallation(
    const application::configuration::InstallationSettings& installation) {
    HttpClientSettings settings;
    settings.AccessKey = installation.BunnyCdnAccessKey();
    settings.ExtraCaFile = installation.ExtraCaFile();
    return settings;
}

HttpClientSettings HttpClientSettings::FromInstallation() {
    return FromInstallation(*application::configuration::ProjectConfig::Installation());
}

}  // namespace launcher::infrastructure::network
