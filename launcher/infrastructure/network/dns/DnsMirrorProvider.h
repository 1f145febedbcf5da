#pragma once
// The lists the launcher learns from DNS TXT records (mirror base addresses, page addresses):
// the resolvers are asked one after the other, the first that yields an entry wins, and each
// record is split at ";". No cache and no state beyond the fixed resolver list.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/CancellationToken.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/infrastructure/network/dns/DohSettings.h"
#include "launcher/infrastructure/network/dns/IDnsProvider.h"

namespace launcher::infrastructure::network::dns {

class DnsMirrorProvider {
public:
    static constexpr std::string_view LogCategory = "Launcher.Infrastructure.Network.Dns.DnsMirrorProvider";

    // The four resolvers in their fixed order: Google, Cloudflare, Quad9, AdGuard. A null
    // logger writes nothing.
    explicit DnsMirrorProvider(logging::Logger logger = {}, DohSettings settings = DohSettings::FromInstallation());
    // Other resolvers, in the given order (tests).
    DnsMirrorProvider(std::vector<std::shared_ptr<IDnsProvider>> providers, logging::Logger logger = {});

    // Never throws for a resolver's failure; a cancelled call ends with an empty list.
    std::vector<std::string> GetMirrorsAsync(const std::string& domain,
                                             const core::CancellationToken& cancellationToken = {}) const;

    // The entries of one resolver's records, in order.
    static std::vector<std::string> SplitRecords(const std::vector<std::string>& records);

private:
    logging::Logger _logger;
    std::vector<std::shared_ptr<IDnsProvider>> _providers;
};

}  // namespace launcher::infrastructure::network::dns
