/*
 * Pins two text rules for the launcher page's address: how an entry gains a scheme, and how the
 * launcher marker is joined on. Each table row prints its input when it fails.
 */
#include <gtest/gtest.h>

#include "launcher/ui/LauncherPageAddress.h"

namespace {

using launcher::ui::LauncherPageAddress;

TEST(LauncherPageAddress, RecordEntriesBecomeAddressesWithAScheme) {
    const std::pair<const char*, const char*> cases[] = {
        {"play.example", "https://play.example"},
        {"  play.example/launcher \t", "https://play.example/launcher"},
        {"\xC2\xA0play.example\xE2\x80\x83", "https://play.example"},  // no-break and em spaces
        {"HTTPS://Play.example", "HTTPS://Play.example"},
        {"http://play.example:8080/x", "http://play.example:8080/x"},
        {"Http://play.example", "Http://play.example"},
        {"https:/play.example", "https://https:/play.example"},
        {"httpsx://play.example", "https://httpsx://play.example"},
        {"ftp://play.example", "https://ftp://play.example"},
        {"", "https://"},
    };
    for (const auto& [entry, address] : cases) EXPECT_EQ(LauncherPageAddress::FromRecordEntry(entry), address) << entry;
}

// The separator depends on whether the text holds a ? anywhere, even behind a #: /#news gets ? and
// /#a?b gets &.
TEST(LauncherPageAddress, TheMarkerIsAppendedToTheEndOfTheText) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://play.example", "https://play.example?launcher=true&t=1700000000123"},
        {"https://play.example/?lang=ru", "https://play.example/?lang=ru&launcher=true&t=1700000000123"},
        {"https://play.example/#news", "https://play.example/#news?launcher=true&t=1700000000123"},
        {"https://play.example/#a?b", "https://play.example/#a?b&launcher=true&t=1700000000123"},
    };
    for (const auto& [candidate, address] : cases)
        EXPECT_EQ(LauncherPageAddress::WithLauncherMarker(candidate, 1700000000123), address) << candidate;
}

}  // namespace
