/*
 * Checks how an address is reduced to scheme, host and port, and which addresses have no origin at
 * all.
 */
#include <gtest/gtest.h>

#include "launcher/platform/WebOrigin.h"

namespace {

using launcher::platform::WebOrigin;

TEST(WebOriginTest, OriginsCompareAlikeWhateverTheAddressesCase) {
    // Scheme and host become lower case, and path, query, fragment and user part fall away; the
    // user part ends at the last "@". Ports are compared as numbers: "0080" is 80, http's default,
    // and is dropped, while "080" under https stays as 80.
    const std::pair<const char*, const char*> cases[] = {
        {"https://Example.ORG/path?q#f", "https://example.org"},
        {"HTTPS://example.org:443/", "https://example.org"},    // default port dropped
        {"http://example.org:80", "http://example.org"},
        {"http://example.org:8080/x", "http://example.org:8080"},
        {"https://example.org:080/", "https://example.org:80"},  // not https's default
        {"http://127.0.0.1:0080/", "http://127.0.0.1"},
        {"https://user:pw@example.org/", "https://example.org"},
        {"https://a@b@example.org/", "https://example.org"},
        {"launcher://app/index.html", "launcher://app"},
        {"Launcher://APP", "launcher://app"},
        {"http://[::1]:8080/", "http://[::1]:8080"},
        {"https://example.org?x=1", "https://example.org"},
        {"https://example.org#frag", "https://example.org"},
    };
    for (const auto& [uri, origin] : cases) {
        const auto got = WebOrigin::Of(uri);
        // Stops here on an empty result, because the next line dereferences it.
        ASSERT_TRUE(got) << uri;
        EXPECT_EQ(*got, origin) << uri;
    }
}

TEST(WebOriginTest, AddressesWithoutAHostHaveNoOrigin) {
    // Besides relative and opaque addresses, these have an empty host, a scheme that starts with a
    // digit, a port with a letter in it or an IPv6 bracket that is not closed.
    for (const char* uri : {"", "relative/x", "/abs/path", "mailto:a@b.c", "javascript:alert(1)", "file:///etc/passwd",
                            "https://", "https://:443/", "1http://x", "http://host:80a/", "http://[::1/"}) {
        EXPECT_FALSE(WebOrigin::Of(uri)) << uri;
    }
}

}  // namespace
