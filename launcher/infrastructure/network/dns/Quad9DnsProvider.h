#pragma once
#include "launcher/infrastructure/network/dns/DohBaseProvider.h"

namespace launcher::infrastructure::network::dns {

// The wire-format resolver client that insists on HTTP/2 (an answer over an older version is
// not taken) and on the "application/dns-message" media type.
class Quad9DnsProvider : public DohBaseProvider {
public:
    explicit Quad9DnsProvider(DohSettings settings = DohSettings::FromInstallation())
        : DohBaseProvider(std::move(settings)) {}
    std::string ApiUrl() const override { return Join(Settings().Quad9Url, "/dns-query"); }
    std::vector<std::string> GetTxtRecordsAsync(const std::string& domain,
                                                const core::CancellationToken& cancellationToken = {}) override {
        return QueryWire(domain, true, true, cancellationToken);
    }
    std::string_view Name() const override { return "Quad9DnsProvider"; }
};

}  // namespace launcher::infrastructure::network::dns
