/*
 * Finds the entries for one DNS name by asking interchangeable TXT resolver clients in turn and
 * stopping at the first whose records still hold something after splitting. Data runs from a
 * provider's raw records through SplitRecords to the caller; a provider that yields nothing, or
 * throws, only moves the loop on. The lookup writes no member, so the order fixed at construction
 * alone decides who is asked first.
 */
#include "launcher/infrastructure/network/dns/DnsMirrorProvider.h"

#include "launcher/core/WhiteSpace.h"
#include "launcher/infrastructure/network/dns/AdGuardDnsProvider.h"
#include "launcher/infrastructure/network/dns/CloudflareDnsProvider.h"
#include "launcher/infrastructure/network/dns/GoogleDnsProvider.h"
#include "launcher/infrastructure/network/dns/Quad9DnsProvider.h"

namespace launcher::infrastructure::network::dns {

// The settings are passed on as an lvalue, so each client gets its own copy; moving them into an
// earlier client would leave the later ones without addresses.
DnsMirrorProvider::DnsMirrorProvider(logging::Logger logger, DohSettings settings)
    : _logger(std::move(logger)),
      _providers{std::make_shared<GoogleDnsProvider>(settings), std::make_shared<CloudflareDnsProvider>(settings),
                 std::make_shared<Quad9DnsProvider>(settings), std::make_shared<AdGuardDnsProvider>(settings)} {}

DnsMirrorProvider::DnsMirrorProvider(std::vector<std::shared_ptr<IDnsProvider>> providers, logging::Logger logger)
    : _logger(std::move(logger)), _providers(std::move(providers)) {}

std::vector<std::string> DnsMirrorProvider::SplitRecords(const std::vector<std::string>& records) {
    std::vector<std::string> entries;
    for (const auto& record : records) {
        // A record without a separator goes through unchanged, spaces included; only the pieces of
        // a split record are trimmed.
        if (record.find(';') == std::string::npos) {
            entries.push_back(record);
            continue;
        }
        size_t start = 0;
        for (;;) {
            const size_t semi = record.find(';', start);
            const std::string_view piece = core::WhiteSpace::Trim(
                std::string_view(record).substr(start, semi == std::string::npos ? semi : semi - start));
            // Empty pieces are dropped: "a; b;;" gives "a" and "b".
            if (!piece.empty()) entries.emplace_back(piece);
            if (semi == std::string::npos) break;
            start = semi + 1;
        }
    }
    return entries;
}

std::vector<std::string> DnsMirrorProvider::GetMirrorsAsync(const std::string& domain,
                                                            const core::CancellationToken& cancellationToken) const {
    // An installation without the name would send the public resolvers a query for nothing.
    if (core::WhiteSpace::Trim(domain).empty()) {
        _logger.Error("No DNS name to look up: the installation setting is not set");
        return {};
    }
    for (const auto& provider : _providers) {
        try {
            const std::vector<std::string> records = provider->GetTxtRecordsAsync(domain, cancellationToken);
            if (records.empty()) {
                _logger.Warning("DNS provider {Provider} returned no TXT records for {Domain}", provider->Name(), domain);
                continue;
            }
            std::vector<std::string> entries = SplitRecords(records);
            // Records made only of separators, such as ";;", leave no entries, and the next
            // resolver is asked just as after an empty answer.
            if (!entries.empty()) {
                _logger.Information("DNS provider {Provider} returned {Count} mirrors for {Domain}", provider->Name(),
                                    entries.size(), domain);
                return entries;
            }
        } catch (const std::exception& ex) {
            _logger.Warning(ex, "DNS provider {Provider} failed for {Domain}, trying next", provider->Name(), domain);
        }
    }
    // Also reached when the resolvers did answer but none of them had an entry.
    _logger.Error("All DNS providers failed for {Domain}", domain);
    return {};
}

}  // namespace launcher::infrastructure::network::dns
