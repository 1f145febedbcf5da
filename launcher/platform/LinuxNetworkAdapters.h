#pragma once
#include "launcher/platform/INetworkAdapters.h"

namespace launcher::platform {

// getifaddrs(): the link-layer (AF_PACKET) entries, loopback skipped.
class LinuxNetworkAdapters final : public INetworkAdapters {
public:
    std::vector<NetworkAdapter> GetAdapters() const override;
};

}  // namespace launcher::platform
