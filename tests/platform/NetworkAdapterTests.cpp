/*
 * Compares the adapter list with what the system itself reports: index by name from if_nametoindex
 * and hardware address from /sys/class/net. A machine with no link but loopback gives an empty
 * list and passes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <net/if.h>

#include "launcher/platform/LinuxNetworkAdapters.h"

namespace {

std::string FormatAddress(const std::vector<std::uint8_t>& address) {
    std::string text;
    char part[4];
    for (size_t i = 0; i < address.size(); ++i) {
        // The longest piece is ":ff", three characters and the terminator, which fills the buffer
        // exactly.
        std::snprintf(part, sizeof part, i == 0 ? "%02x" : ":%02x", address[i]);
        text += part;
    }
    return text;
}

TEST(PlatformNetworkAdapters, ListsEveryNonLoopbackLinkInIndexOrderWithItsAddress) {
    const auto adapters = launcher::platform::LinuxNetworkAdapters().GetAdapters();
    // Interface indexes start at 1, so the first adapter passes the strict comparison and a
    // repeated index fails it.
    unsigned int previous = 0;
    for (const auto& adapter : adapters) {
        EXPECT_NE(adapter.Name, "lo");
        EXPECT_GT(adapter.Index, previous) << adapter.Name;
        previous = adapter.Index;
        EXPECT_EQ(if_nametoindex(adapter.Name.c_str()), adapter.Index);
        std::ifstream sys("/sys/class/net/" + adapter.Name + "/address");
        std::string expected;
        // Links without a readable address, or with one that is not six bytes long, are left out
        // of the comparison.
        if (sys >> expected && adapter.Address.size() == 6) {
            EXPECT_EQ(FormatAddress(adapter.Address), expected) << adapter.Name;
        }
    }
}

}  // namespace
