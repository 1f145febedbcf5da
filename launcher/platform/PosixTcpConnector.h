#pragma once
#include "launcher/platform/ITcpConnector.h"

namespace launcher::platform {

// A non-blocking socket whose connection is awaited with poll, beside an eventfd that the
// token's cancellation signals.
class PosixTcpConnector final : public ITcpConnector {
public:
    void ConnectAndClose(const std::string& address, std::uint16_t port, const core::CancellationToken& token) override;
};

}  // namespace launcher::platform
