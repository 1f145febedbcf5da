#pragma once
#include "launcher/platform/INameResolver.h"

namespace launcher::platform {

// getaddrinfo with any address family. It cannot be interrupted, so it runs on a thread of
// its own that a cancelled caller leaves behind to finish alone.
class SystemNameResolver final : public INameResolver {
public:
    std::vector<std::string> Resolve(const std::string& host, const core::CancellationToken& token) override;
};

}  // namespace launcher::platform
