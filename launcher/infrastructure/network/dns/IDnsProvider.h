#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/CancellationToken.h"

namespace launcher::infrastructure::network::dns {

// A resolver client that answers one question: the TXT texts of one name.
class IDnsProvider {
public:
    virtual ~IDnsProvider() = default;
    // Never throws for network, HTTP, parsing or cancellation failures: they all give an empty
    // list. Safe to call from any thread, concurrently.
    virtual std::vector<std::string> GetTxtRecordsAsync(const std::string& domain,
                                                        const core::CancellationToken& cancellationToken = {}) = 0;
    // The client's class name, as log lines show it ("GoogleDnsProvider").
    virtual std::string_view Name() const = 0;
};

}  // namespace launcher::infrastructure::network::dns
