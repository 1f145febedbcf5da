/*
 * Supplies the base resolver client with a query address built from the settings and with a name.
 */
#pragma once
#include "launcher/infrastructure/network/dns/DohBaseProvider.h"

namespace launcher::infrastructure::network::dns {

// The wire-format resolver client with the base request.
class AdGuardDnsProvider : public DohBaseProvider {
public:
    // The settings are handed to the base, and ApiUrl reads them back through Settings().
    explicit AdGuardDnsProvider(DohSettings settings = DohSettings::FromInstallation())
        : DohBaseProvider(std::move(settings)) {}
    std::string ApiUrl() const override { return Join(Settings().AdGuardUrl, "/dns-query"); }
    std::string_view Name() const override { return "AdGuardDnsProvider"; }
};

}  // namespace launcher::infrastructure::network::dns
