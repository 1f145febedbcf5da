/*
 * Looks up TXT texts through a JSON web interface: it builds the address from the configured base
 * and the escaped name, then leaves the exchange and the reading to JsonDnsQuery.
 */
#pragma once
#include "launcher/domain/GoogleDnsResponse.h"
#include "launcher/infrastructure/network/dns/IDnsProvider.h"
#include "launcher/infrastructure/network/dns/JsonDnsQuery.h"

namespace launcher::infrastructure::network::dns {

// The JSON resolver client asking "/resolve?type=TXT&name=".
class GoogleDnsProvider : public IDnsProvider {
public:
    explicit GoogleDnsProvider(DohSettings settings = DohSettings::FromInstallation())
        : _settings(std::move(settings)) {}
    std::vector<std::string> GetTxtRecordsAsync(const std::string& domain,
                                                const core::CancellationToken& cancellationToken = {}) override {
        std::string url = _settings.GoogleUrl;
        while (!url.empty() && url.back() == '/') url.pop_back();
        // Escaping keeps a character such as "&" inside the name parameter, as "%26", where it
        // would otherwise start a new one.
        url += "/resolve?type=TXT&name=" + JsonDnsQuery::EscapeDataString(domain);
        return JsonDnsQuery::Run<domain::GoogleDnsResponse>(url, _settings, cancellationToken);
    }
    std::string_view Name() const override { return "GoogleDnsProvider"; }

private:
    DohSettings _settings;
};

}  // namespace launcher::infrastructure::network::dns
