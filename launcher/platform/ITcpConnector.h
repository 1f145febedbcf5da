#pragma once
// Opening TCP connections.
#include <cstdint>
#include <string>

#include "launcher/core/CancellationToken.h"

namespace launcher::platform {

class ITcpConnector {
public:
    virtual ~ITcpConnector() = default;
    // Opens a TCP connection to the numeric address ("127.0.0.1", "::1") and port and closes
    // it at once, sending nothing. Returns when it was accepted; raises OperationCanceled when
    // the token fires first, ArgumentError for an address that is not numeric, and IoError
    // (with the errno) when the connection fails.
    virtual void ConnectAndClose(const std::string& address, std::uint16_t port,
                                 const core::CancellationToken& token) = 0;
};

}  // namespace launcher::platform
