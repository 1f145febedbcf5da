#pragma once
// Host name resolution.
#include <string>
#include <vector>

#include "launcher/core/CancellationToken.h"

namespace launcher::platform {

class INameResolver {
public:
    virtual ~INameResolver() = default;
    // The addresses of the host in the resolver's order, as numeric texts ("127.0.0.1",
    // "::1"); empty when the name is unknown or has no address. Raises OperationCanceled when
    // the token fires first and IoError when the resolver itself fails.
    virtual std::vector<std::string> Resolve(const std::string& host, const core::CancellationToken& token) = 0;
};

}  // namespace launcher::platform
