/*
 * Reads the system's interface list afresh on each call and turns its link-layer entries into
 * adapters sorted by index. Entries of other address families are passed over.
 */
#include "launcher/platform/LinuxNetworkAdapters.h"

#include <algorithm>
#include <cerrno>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <memory>
#include <net/if.h>
#include <sys/socket.h>

#include "launcher/core/Errors.h"

namespace launcher::platform {

std::vector<NetworkAdapter> LinuxNetworkAdapters::GetAdapters() const {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        throw core::IoError("Cannot read the network adapter list", errno);
    }
    // Frees the list on every exit, also when a copy below throws.
    std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> guard(list, freeifaddrs);

    std::vector<NetworkAdapter> adapters;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // ifa_addr may be null for an interface without an address, so it is tested before the
        // family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) continue;
        if ((entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        NetworkAdapter adapter;
        adapter.Name = entry->ifa_name != nullptr ? entry->ifa_name : "";
        adapter.Index = static_cast<unsigned int>(link->sll_ifindex);
        // The reported length can exceed the 8-byte sll_addr array, so the copy is capped: 6 stays
        // 6, 20 becomes 8.
        const size_t length = std::min<size_t>(link->sll_halen, sizeof(link->sll_addr));
        adapter.Address.assign(link->sll_addr, link->sll_addr + length);
        adapters.push_back(std::move(adapter));
    }
    std::stable_sort(adapters.begin(), adapters.end(),
                     [](const NetworkAdapter& a, const NetworkAdapter& b) { return a.Index < b.Index; });
    return adapters;
}

}  // namespace launcher::platform
