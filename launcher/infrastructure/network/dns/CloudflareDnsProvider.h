/*
 * Looks up a domain's TXT records by building a query address on the configured base and passing
 * it, with the settings and the token, to JsonDnsQuery.
 */
#pragma once
#include "launcher/domain/CloudflareDnsResponse.h"
#include "launcher/infrastructure/network/dns/IDnsProvider.h"
#include "launcher/infrastructure/network/dns/JsonDnsQuery.h"

namespace launcher::infrastructure::network::dns {

// The JSON resolver client asking "/dns-query?type=16&name=".
class CloudflareDnsProvider : public IDnsProvider {
public:
    explicit CloudflareDnsProvider(DohSettings settings = DohSettings::FromInstallation())
        : _settings(std::move(settings)) {}
    std::vector<std::string> GetTxtRecordsAsync(const std::string& domain,
                                                const core::CancellationToken& cancellationToken = {}) override {
        // Works on a copy; a base ending in "//" loses both slashes, so the path below is joined
        // with exactly one.
        std::string url = _settings.CloudflareUrl;
        while (!url.empty() && url.back() == '/') url.pop_back();
        // Type 16 is TXT. Escaping keeps a character such as '&' in the domain from starting
        // another parameter.
        url += "/dns-query?type=16&name=" + JsonDnsQuery::EscapeDataString(domain);
        return JsonDnsQuery::Run<domain::CloudflareDnsResponse>(url, _settings, cancellationToken);
    }
    std::string_view Name() const override { return "CloudflareDnsProvider"; }

private:
    DohSettings _settings;
};

}  // namespace launcher::infrastructure::network::dns
