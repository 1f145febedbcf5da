#pragma once
// The remote page addresses of the page choice: one candidate per entry of the launcher page's
// DNS TXT record, each loaded with the address marker that tells the service's page it runs
// inside the launcher (and defeats caches).
#include <cstdint>
#include <string>
#include <string_view>

namespace launcher::ui {

class LauncherPageAddress {
public:
    LauncherPageAddress() = delete;

    // The entry without white space at either end; "https://" is put in front unless it already
    // begins with "http://" or "https://" (any letter case). Nothing is validated or dropped.
    static std::string FromRecordEntry(std::string_view entry);

    // candidate + "?" (or "&" when it holds a "?") + "launcher=true&t=" + the milliseconds since
    // 1970 UTC, appended to the end of the text (a fragment therefore carries the marker).
    static std::string WithLauncherMarker(std::string_view candidate, std::int64_t unixTimeMilliseconds);
};

}  // namespace launcher::ui
