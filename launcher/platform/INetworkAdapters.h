#pragma once
// The machine's network adapters with their hardware addresses.
#include <cstdint>
#include <string>
#include <vector>

namespace launcher::platform {

struct NetworkAdapter {
    std::string Name;
    unsigned int Index = 0;
    // The hardware address as the system reports it (6 bytes for Ethernet; may be shorter or empty).
    std::vector<std::uint8_t> Address;
};

class INetworkAdapters {
public:
    virtual ~INetworkAdapters() = default;
    // Every adapter except loopback ones, ordered by interface index (the system's own order).
    // Raises IoError when the list cannot be read.
    virtual std::vector<NetworkAdapter> GetAdapters() const = 0;
};

}  // namespace launcher::platform
